/*
 * Turns upload refusals into translated JSON messages, and hands upload failures to the shared
 * error reply with the cause kept and a separate text for the visitor.
 */
#include "accounts/upload_request.h"

#include <string>

#include "core/i18n/translate.h"
#include "core/view/error_reply.h"
#include "core/web/json_reply.h"

namespace vt::accounts {

using namespace vt::core;

void uploadRefuse(http::Response& res, int status, std::string_view messageKey) {
  jsonMsg(res, status, false, T(messageKey));
}

void uploadFailure(const http::Request& req, http::Response& res, ErrorKind kind, std::string_view shownKey) {
  // There is no underlying error here, so the shown key also serves as the cause.
  uploadFailure(req, res, Error{std::string(shownKey)}, kind, shownKey);
}

void uploadFailure(const http::Request& req, http::Response& res, const Error& cause, ErrorKind kind,
                   std::string_view shownKey) {
  respondError(req, res, cause.within("upload").shownAs(kind, std::string(shownKey)));
}

}  // namespace vt::accounts
