#pragma once
// The image captcha of the account forms, and the check other forms reuse.
#include <string_view>

#include "platform/http/handler.h"

namespace vt::accounts {

// The form values captcha_key and captcha, trimmed; the key is spent whatever the outcome.
bool verifyAuthCaptcha(const http::Request& req);
// The same check for forms that carry key and answer in a JSON body.
bool verifyCaptchaKeyAnswer(std::string_view key, std::string_view answer);

// GET /api/captcha/new and /api/v1/captcha/new: {"data": {"image", "key"}, "success"}.
void HandleAPICaptchaNew(http::Request& req, http::Response& res);

}  // namespace vt::accounts
