/*
 * Issues image captchas as JSON and checks a posted key and answer, with both checks ending in one
 * call on trimmed values.
 */
#include "accounts/captcha_checks.h"

#include "core/view/error_reply.h"
#include "core/web/json_reply.h"
#include "platform/base/utf8.h"
#include "services/captcha/captcha.h"

namespace vt::accounts {

using namespace vt::services;
using namespace vt::core;

bool verifyAuthCaptcha(const http::Request& req) {
  const http::Values& form = req.form();
  return verifyCaptchaKeyAnswer(form.get("captcha_key"), form.get("captcha"));
}

bool verifyCaptchaKeyAnswer(std::string_view key, std::string_view answer) {
  return VerifyCaptcha(utf8::trimSpace(key), utf8::trimSpace(answer));
}

void HandleAPICaptchaNew(http::Request& req, http::Response& res) {
  auto issued = NewCaptcha();
  // Returning here is what lets the payload below read the token and image unconditionally.
  if (!issued) return respondError(req, res, issued.error());
  jsonPayload(res, true, Map{{"key", issued->token}, {"image", issued->image}});
}

}  // namespace vt::accounts
