/*
 * Draws the item URL secret from OpenSSL's random source and recognises stored values that need
 * replacing by a generated one.
 */
#include "core/config/item_url_secret.h"

#include <openssl/rand.h>

#include <array>
#include <vector>

#include "platform/base/ascii.h"

namespace vt::core {

namespace {

constexpr std::size_t kSecretChars = 48;

// Entries must be lower case: they are searched for inside the lowered secret, so "My-ChangeMe-1"
// counts as a placeholder too.
constexpr std::array<std::string_view, 7> kSecretPlaceholders{
    "please-change", "change-me", "change_me", "changeme", "your_token", "default_secret", "orvanide_change_me"};

// Three bytes become four characters. One left-over byte gives two characters and two give three,
// without "=" padding.
std::string base64URLEncode(const std::vector<unsigned char>& bytes) {
  static constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
  std::string out;
  std::size_t i = 0;
  for (; i + 3 <= bytes.size(); i += 3) {
    unsigned v = (bytes[i] << 16) | (bytes[i + 1] << 8) | bytes[i + 2];
    for (int shift = 18; shift >= 0; shift -= 6) out += kAlphabet[(v >> shift) & 63];
  }
  std::size_t rest = bytes.size() - i;
  if (rest > 0) {
    unsigned v = bytes[i] << 16;
    if (rest == 2) v |= bytes[i + 1] << 8;
    for (std::size_t k = 0; k <= rest; ++k) out += kAlphabet[(v >> (18 - 6 * k)) & 63];
  }
  return out;
}

}  // namespace

Result<std::string> GenerateItemURLSecret() {
  // One byte more than 48 characters need, as the install wizard draws them.
  std::vector<unsigned char> bytes(kSecretChars * 3 / 4 + 1);
  if (RAND_bytes(bytes.data(), static_cast<int>(bytes.size())) != 1) return fail("random source failed");
  // The 37 bytes encode to 50 characters, twelve groups of four and two for the last byte; the cut
  // keeps the 48 that come from the first 36.
  return "vantrel_" + base64URLEncode(bytes).substr(0, kSecretChars);
}

bool itemURLSecretNeedsGenerating(std::string_view secret) {
  std::string value = lowerAsciiTrimmed(secret);
  if (value.empty()) return true;
  for (std::string_view placeholder : kSecretPlaceholders) {
    if (value.find(placeholder) != std::string::npos) return true;
  }
  return false;
}

}  // namespace vt::core
