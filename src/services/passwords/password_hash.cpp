#include "services/passwords/password_hash.h"

#include <crypt.h>
#include <openssl/crypto.h>

#include <cerrno>
#include <cstring>
#include <memory>

#include "platform/base/hmac_sha256.h"
#include "services/passwords/password_policy.h"

namespace vt::services {

namespace {

bool isBcryptHash(std::string_view hash) {
  return hash.size() == 60 && (hash.starts_with("$2a$") || hash.starts_with("$2b$") || hash.starts_with("$2y$"));
}

// crypt_r with its large state kept off the stack and wiped after use. A NUL inside the
// password would cut it short, so such passwords are refused rather than silently shortened.
bool runCrypt(std::string_view password, const char* setting, std::string& out) {
  if (password.find('\0') != std::string_view::npos) return false;
  auto data = std::make_unique<crypt_data>();
  std::string phrase(password);
  const char* result = crypt_r(phrase.c_str(), setting, data.get());
  bool ok = result && result[0] != '*';
  if (ok) out = result;
  OPENSSL_cleanse(data.get(), sizeof(crypt_data));
  OPENSSL_cleanse(phrase.data(), phrase.size());
  return ok;
}

}  // namespace

Result<std::string> HashPassword(std::string_view password) {
  if (auto st = ValidatePassword(password); !st) return std::unexpected(st.error());
  char setting[CRYPT_GENSALT_OUTPUT_SIZE];
  // Null random bytes: libxcrypt draws the salt from the system's random source.
  if (!crypt_gensalt_rn("$2a$", kPasswordHashCost, nullptr, 0, setting, sizeof setting)) {
    return fail(std::string("bcrypt salt: ") + std::strerror(errno));
  }
  std::string hash;
  if (!runCrypt(password, setting, hash)) return fail("bcrypt: hashing failed");
  return hash;
}

bool CheckPasswordHash(std::string_view password, std::string_view hash) {
  if (!isBcryptHash(hash)) return false;
  std::string setting(hash);
  std::string computed;
  if (!runCrypt(password, setting.c_str(), computed)) return false;
  return equalInConstantTime(computed, hash);
}

}  // namespace vt::services
