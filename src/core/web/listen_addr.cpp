#include "core/web/listen_addr.h"

#include "platform/base/format.h"
#include "platform/base/utf8.h"

namespace vt::core {

std::string listenAddr(std::string_view host, int64_t port) {
  std::string h(utf8::trimSpace(host).empty() ? kDefaultListenHost : host);
  return strf("%s:%lld", h.c_str(), static_cast<long long>(port > 0 ? port : kDefaultListenPort));
}

}  // namespace vt::core
