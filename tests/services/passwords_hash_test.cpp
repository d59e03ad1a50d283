/*
 * Sends passwords through HashPassword and hands the results to CheckPasswordHash, with the same
 * text and with near misses. Hashes written out or damaged by hand go straight to the check. Each
 * test makes the hashes it needs, so their order does not matter.
 */
#include <gtest/gtest.h>

#include <string>

#include "services/passwords/password_hash.h"
#include "services/passwords/password_policy.h"

namespace vt::services {
namespace {

TEST(PasswordHashTest, HashesAreSaltedBcryptOfVersion2aAndCost10) {
  auto first = HashPassword("correct horse");
  auto second = HashPassword("correct horse");
  ASSERT_TRUE(first) << first.error().message;
  ASSERT_TRUE(second) << second.error().message;
  // Each call draws a fresh salt, so one password gives two different hashes that both match it.
  EXPECT_NE(*first, *second);
  for (const std::string& hash : {*first, *second}) {
    EXPECT_EQ(hash.size(), 60u);
    EXPECT_TRUE(hash.starts_with("$2a$10$")) << hash;
    EXPECT_TRUE(CheckPasswordHash("correct horse", hash));
    EXPECT_FALSE(CheckPasswordHash("correct horse ", hash));
    EXPECT_FALSE(CheckPasswordHash("Correct horse", hash));
  }
}

TEST(PasswordHashTest, PolicyErrorsComeBackUnchanged) {
  auto weak = HashPassword("abc");
  ASSERT_FALSE(weak);
  EXPECT_EQ(weak.error().message, kPasswordTooShort);
  auto common = HashPassword(" Password ");
  ASSERT_FALSE(common);
  EXPECT_EQ(common.error().message, kPasswordTooCommon);
}

TEST(PasswordHashTest, PasswordsAreHashedUntrimmed) {
  auto spaces = HashPassword("      ");
  ASSERT_TRUE(spaces) << spaces.error().message;
  EXPECT_TRUE(CheckPasswordHash("      ", *spaces));
  // None, one, five and seven spaces: if both sides were trimmed, all four would match the six
  // hashed above.
  for (const char* other : {"", " ", "     ", "       "}) EXPECT_FALSE(CheckPasswordHash(other, *spaces)) << other;

  auto wide = HashPassword("六个汉字密码");
  ASSERT_TRUE(wide);
  EXPECT_TRUE(CheckPasswordHash("六个汉字密码", *wide));
}

TEST(PasswordHashTest, ChecksHashesOfEveryBcryptVersion) {
  // One well-known bcrypt vector; for plain ASCII the three version markers hash alike.
  const std::string body = "05$CCCCCCCCCCCCCCCCCCCCC.E5YPO9kmyuRGyh0XouQYb4YMJKvyOeW";
  // The cost here is 05, not the 10 of new hashes, so the check has to take it from the stored
  // hash.
  for (const char* version : {"$2a$", "$2b$", "$2y$"}) {
    const std::string hash = version + body;
    EXPECT_TRUE(CheckPasswordHash("U*U", hash)) << hash;
    EXPECT_FALSE(CheckPasswordHash("U*U*", hash)) << hash;
  }
}

TEST(PasswordHashTest, OtherOrBrokenHashesNeverMatch) {
  auto good = HashPassword("correct horse");
  ASSERT_TRUE(good);
  const std::string cases[] = {
      "",
      "correct horse",
      good->substr(0, 59),
      *good + "x",
      "$2x$" + good->substr(4),
      "$1$saltsalt$qjXMvbEw8oaL.CzflDugX/",  // MD5 crypt
      "$5$saltsalt$uQW.Hw7qNiEm4UxMzAw9cBaUnk4z4ETi6xn7Hh9GyIB",
  };
  for (const std::string& hash : cases) EXPECT_FALSE(CheckPasswordHash("correct horse", hash)) << hash;
  // The explicit length keeps the zero byte and the x: 13 + 1 + 1 = 15. A check that stopped at
  // the zero byte would see the right password.
  EXPECT_FALSE(CheckPasswordHash(std::string("correct horse\0x", 15), *good));
}

}  // namespace
}  // namespace vt::services
