/*
 * Makes login tokens and the digest they are stored and looked up by. The digest is unsalted, so
 * the same token gives the same text each time and can be matched directly.
 */
#include "core/session/login_token.h"

#include <openssl/evp.h>
#include <openssl/rand.h>
#include <openssl/sha.h>

#include <array>

namespace vt::core {

Result<std::string> generateToken() {
  std::array<unsigned char, 32> raw{};
  if (RAND_bytes(raw.data(), static_cast<int>(raw.size())) != 1) return fail("random source unavailable");
  // 32 bytes need 4 * (34 / 3) = 44 characters. The encoder also writes a closing NUL, which lands
  // on the string's own terminator.
  std::string out(4 * ((raw.size() + 2) / 3), '\0');
  const int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()), raw.data(), static_cast<int>(raw.size()));
  out.resize(static_cast<std::size_t>(n));
  for (char& c : out) {
    if (c == '+') c = '-';
    if (c == '/') c = '_';
  }
  return out;
}

std::string tokenDigest(std::string_view token) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::array<unsigned char, SHA256_DIGEST_LENGTH> digest{};
  // Fetched once: the one-shot SHA256() looks the algorithm up on every call, a few per cent of a
  // signed-in page.
  static EVP_MD* const sha256 = EVP_MD_fetch(nullptr, "SHA256", nullptr);
  // Falls back to the one-shot call when the fetch or the digest fails; both give the same bytes.
  if (!sha256 || !EVP_Digest(token.data(), token.size(), digest.data(), nullptr, sha256, nullptr)) {
    SHA256(reinterpret_cast<const unsigned char*>(token.data()), token.size(), digest.data());
  }
  std::string out;
  out.reserve(digest.size() * 2);
  for (unsigned char b : digest) {
    out += kHex[b >> 4];
    out += kHex[b & 15];
  }
  return out;
}

}  // namespace vt::core
