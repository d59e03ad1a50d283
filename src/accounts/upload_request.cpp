#include "accounts/upload_request.h"

#include "core/i18n/translate.h"
#include "core/web/json_reply.h"

namespace vt::accounts {

using namespace vt::core;

const RequestContext* uploadCaller(const http::Request& req, http::Response& res) {
  if (req.method != "POST") {
    res.error(405, "method");
    return nullptr;
  }
  const RequestContext* ctx = requireRequestContext(req, res);
  if (!ctx) return nullptr;
  if (!ctx->user()) {
    uploadRefuse(res, 401, "please_login");
    return nullptr;
  }
  return ctx;
}

void uploadRefuse(http::Response& res, int status, std::string_view messageKey) {
  jsonMsg(res, status, false, T(messageKey));
}

}  // namespace vt::accounts
