#include "accounts/upload_request.h"

#include "core/i18n/translate.h"
#include "core/web/json_reply.h"

namespace vt::accounts {

using namespace vt::core;

void uploadRefuse(http::Response& res, int status, std::string_view messageKey) {
  jsonMsg(res, status, false, T(messageKey));
}

}  // namespace vt::accounts
