/*
 * Issues image captchas and checks the answers against a store in memory. Issuing draws a code and
 * a token, renders the code and stores the pair only once everything before has succeeded.
 * NewCaptcha and VerifyCaptcha do this on one process-wide store, which a background thread clears
 * of expired entries.
 */
#include "services/captcha/captcha.h"

#include <atomic>
#include <condition_variable>
#include <stop_token>
#include <thread>

#include "core/session/login_token.h"
#include "platform/base/base64.h"
#include "platform/base/log.h"
#include "platform/image/captcha_glyphs.h"
#include "platform/image/captcha_raster.h"

namespace vt::services {

using namespace vt::image;

namespace {

constexpr size_t kTokenBytes = 16;
constexpr std::chrono::seconds kPurgeInterval{180};

// A lone flag that guards no other data, so relaxed ordering is enough.
std::atomic<bool> answerLog{false};

}  // namespace

std::string randomCaptchaCode(int length, RandomSource& rand) {
  if (length < 1) length = 4;
  std::string code;
  for (int i = 0; i < length; ++i) {
    code += kCaptchaAlphabet[rand.below(static_cast<uint32_t>(kCaptchaAlphabet.size()))];
  }
  return code;
}

Result<IssuedCaptcha> issueCaptcha(CaptchaStore& store, RandomSource& rand) {
  // below(3) gives 0, 1 or 2, so the code has 4, 5 or 6 characters.
  std::string code = randomCaptchaCode(4 + static_cast<int>(rand.below(3)), rand);
  std::string token = randomHex(rand, kTokenBytes);
  auto png = renderCaptchaPNG(code, rand);
  if (!png) return std::unexpected(png.error());
  // The draws above return no error of their own, so the source is asked once after the last of
  // them and before anything is stored.
  if (rand.failed()) return fail("random source failed");
  store.put(token, code);
  if (answerLog.load(std::memory_order_relaxed)) {
    // The digest is taken over the raw PNG bytes, so a script must decode the data URL before
    // hashing it.
    logf("[captcha] png=%s answer=%s", core::tokenDigest(*png).c_str(), code.c_str());
  }
  return IssuedCaptcha{std::move(token), "data:image/png;base64," + base64Encode(*png)};
}

void SetCaptchaAnswerLog(bool on) { answerLog.store(on, std::memory_order_relaxed); }

CaptchaStore& processCaptchaStore() {
  static CaptchaStore store;
  return store;
}

Result<IssuedCaptcha> NewCaptcha() {
  SecureRandom rand;
  return issueCaptcha(processCaptchaStore(), rand);
}

bool VerifyCaptcha(std::string_view token, std::string_view answer) {
  return processCaptchaStore().verify(token, answer);
}

void StartCaptchaPurger() {
  // The store must exist first so that it is destroyed after the thread is joined at exit.
  processCaptchaStore();
  // As a static it is started once, and its destructor at exit requests a stop and joins.
  static std::jthread purger([](std::stop_token stop) {
    std::mutex mu;
    std::condition_variable_any wake;
    std::unique_lock lock(mu);
    for (;;) {
      // The predicate is constantly false, so a spurious wake-up does not cut the interval short;
      // only the timeout or a stop request ends the wait.
      wake.wait_for(lock, stop, kPurgeInterval, [] { return false; });
      if (stop.stop_requested()) return;
      processCaptchaStore().purge();
    }
  });
}

}  // namespace vt::services
