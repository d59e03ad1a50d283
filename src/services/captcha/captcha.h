#pragma once
// Image captchas for the login, registration and similar forms. Nothing is persisted: a
// restart forgets every open captcha.
#include <string>
#include <string_view>

#include "platform/base/error.h"
#include "platform/base/random_source.h"
#include "services/captcha/captcha_store.h"

namespace vt::services {

struct IssuedCaptcha {
  std::string token;  // 32 lower-case hex characters
  std::string image;  // "data:image/png;base64,..."
};

// 4 to 6 characters of the captcha alphabet; a length below 1 means 4.
std::string randomCaptchaCode(int length, RandomSource& rand);

// Draws a new code, renders it and stores it under a new token; nothing is stored on failure.
Result<IssuedCaptcha> issueCaptcha(CaptchaStore& store, RandomSource& rand);

// For automated browser tests only (app.captcha_answer_log): every captcha issued from now on logs
// "[captcha] png=<SHA-256 of the image, hexadecimal> answer=<code>", since no script can read the
// picture. Off by default; a public site keeps it off.
void SetCaptchaAnswerLog(bool on);

// The process-wide store and the two operations on it.
CaptchaStore& processCaptchaStore();
Result<IssuedCaptcha> NewCaptcha();
bool VerifyCaptcha(std::string_view token, std::string_view answer);

// Starts the background purge of the process store (every 180 seconds, for the life of the
// process); later calls do nothing.
void StartCaptchaPurger();

}  // namespace vt::services
