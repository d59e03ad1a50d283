#include "platform/net/http_client.h"

#include <algorithm>

namespace vt::net {

Result<IncomingReply> sendRequest(const OutgoingRequest& request) {
  return httpTransfer(HttpCall{request.method, request.url, request.headers, request.body}, CallContext{}, {},
                      HttpOptions{.maxKeptBody = request.maxBodyBytes,
                                  .cutLongBody = true,
                                  .connectTimeout = std::chrono::milliseconds(0),
                                  .timeout = std::max(request.timeout, std::chrono::milliseconds(1)),
                                  .untypedBodyAsForm = true});
}

}  // namespace vt::net
