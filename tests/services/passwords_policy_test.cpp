/*
 * Runs ValidatePassword over one table of passwords, each with the message it should be refused
 * with or none. The rows sit on both sides of each bound: six characters at least, counted as
 * characters, and 72 bytes at most, counted as bytes.
 */
#include <gtest/gtest.h>

#include <string>

#include "services/passwords/password_policy.h"

namespace vt::services {
namespace {

std::string repeat(std::string_view unit, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += unit;
  return out;
}

// The common list is compared trimmed and lower-cased, but with the whole password: "  Password  "
// is refused, while "pass word" and "vantrel2" pass.
TEST(PasswordPolicyTest, ChecksLengthThenBytesThenCommonList) {
  struct Case {
    std::string password;
    std::string_view want;  // empty: accepted
  };
  const Case cases[] = {
      {"", kPasswordTooShort},
      {"abcde", kPasswordTooShort},
      {"admin", kPasswordTooShort},          // listed, but too short comes first
      {"汉字汉字汉", kPasswordTooShort},     // 15 bytes, 5 characters
      {"六个汉字密码", ""},                  // 18 bytes, 6 characters
      {"      ", ""},                        // spaces count; trimmed it matches no entry
      {"abcde\xF0\x9F\x98\x80", ""},         // an emoji is one character
      {repeat("密", 24), ""},                // 72 bytes
      {repeat("密", 25), kPasswordTooLong},  // 75 bytes
      {repeat("x", 72), ""},
      {repeat("x", 73), kPasswordTooLong},
      {"password", kPasswordTooCommon},
      {"  Password  ", kPasswordTooCommon},
      {"PASSW0RD", kPasswordTooCommon},
      {"123456", kPasswordTooCommon},
      {"1234567890", kPasswordTooCommon},
      {"ADMINISTRATOR", kPasswordTooCommon},
      {"Admin123", kPasswordTooCommon},
      {"VANTREL", kPasswordTooCommon},
      {" Keldrix\t", kPasswordTooCommon},
      {"\u212Aeldrix", kPasswordTooCommon},  // KELVIN SIGN lower-cases to k
      {"QWERTY", kPasswordTooCommon},
      {"letmein", kPasswordTooCommon},
      {"pass word", ""},
      {"123457", ""},
      {"vantrel2", ""},
  };
  for (const Case& c : cases) {
    Status st = ValidatePassword(c.password);
    if (c.want.empty()) {
      EXPECT_TRUE(st) << c.password << ": " << st.error().message;
    } else {
      // Stops the test if a password is wrongly accepted, since the next line reads an error that
      // would not be there. The accepted branch reads it only when its expectation fails.
      ASSERT_FALSE(st) << c.password;
      EXPECT_EQ(st.error().message, c.want) << c.password;
    }
  }
}

}  // namespace
}  // namespace vt::services
