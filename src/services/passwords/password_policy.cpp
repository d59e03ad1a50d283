/*
 * Checks a new password against three rules in turn and returns the text of the first one broken.
 */
#include "services/passwords/password_policy.h"

#include <string>
#include <unordered_set>

#include "platform/base/utf8.h"
#include "services/tags/unicode_case.h"

namespace vt::services {

namespace {

// Entries must be lower case, since the lookup lowers what was typed. "root" is below the minimum
// length, yet "root" followed by two spaces passes it and is caught here.
const std::unordered_set<std::string>& commonPasswords() {
  static const std::unordered_set<std::string> list = {
      "123456",   "1234567",   "12345678", "123456789", "1234567890", "111111",        "000000", "666666",  "888888",
      "password", "password1", "passw0rd", "qwerty",    "qwerty123",  "qwertyuiop",    "asdfgh", "zxcvbnm", "abcdef",
      "abc123",   "1q2w3e4r",  "admin",    "admin123",  "admin888",   "administrator", "root",   "root123", "letmein",
      "welcome",  "iloveyou",  "vantrel",  "quenmira",  "halvenor",   "keldrix",
  };
  return list;
}

}  // namespace

Status ValidatePassword(std::string_view password) {
  if (utf8::runeCount(password) < kMinPasswordRunes) return fail(std::string(kPasswordTooShort));
  // Bytes, not characters: 25 Chinese characters of three bytes each make 75 and are refused.
  if (password.size() > kMaxPasswordBytes) return fail(std::string(kPasswordTooLong));
  if (commonPasswords().contains(lowerUnicode(utf8::trimSpace(password)))) {
    return fail(std::string(kPasswordTooCommon));
  }
  return {};
}

}  // namespace vt::services
