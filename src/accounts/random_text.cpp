/*
 * Draws random bytes from OpenSSL and encodes them as text for URLs, passing a failed draw on as
 * an error.
 */
#include "accounts/random_text.h"

#include <openssl/rand.h>

#include "core/refs/base64url.h"

namespace vt::accounts {

using namespace vt::core;

Result<std::string> randomBytes(std::size_t n) {
  std::string out(n, '\0');
  if (n > 0 && RAND_bytes(reinterpret_cast<unsigned char*>(out.data()), static_cast<int>(n)) != 1) {
    return fail("random source unavailable");
  }
  return out;
}

// 32 bytes, for example, become 43 characters: 256 bits at 6 per character, rounded up.
Result<std::string> randomURLToken(std::size_t n) {
  auto bytes = randomBytes(n);
  if (!bytes) return std::unexpected(bytes.error());
  return base64url::encode(*bytes);
}

}  // namespace vt::accounts
