#include "platform/base/ascii.h"

#include <gtest/gtest.h>

#include <cctype>
#include <clocale>

namespace vt {
namespace {

TEST(AsciiCase, OnlyAsciiLettersChange) {
  struct Case {
    std::string_view in, lower, upper;
  };
  const Case cases[] = {
      {"MiXeD-09_Z@[`{", "mixed-09_z@[`{", "MIXED-09_Z@[`{"},
      {"ÀÉ中文", "ÀÉ中文", "ÀÉ中文"},                    // UTF-8 bytes pass through
      {"\xff\x80\xc1", "\xff\x80\xc1", "\xff\x80\xc1"},  // negative chars are not letters
      {"", "", ""},
      {"Iİı", "iİı", "Iİı"},  // no locale's dotted or dotless i
  };
  for (const Case& c : cases) {
    EXPECT_EQ(lowerAscii(c.in), c.lower) << c.in;
    EXPECT_EQ(upperAscii(c.in), c.upper) << c.in;
  }
  EXPECT_EQ(lowerAsciiTrimmed(" \t\u00a0Ready\u3000\n"), "ready");
}

TEST(AsciiCase, FoldedComparisons) {
  struct Case {
    std::string_view a, b;
    bool equal, startsWith;
  };
  const Case cases[] = {
      {"Content-Type", "content-TYPE", true, true},
      {"abc", "abcd", false, false},
      {"abcd", "ABC", false, true},
      {"É", "é", false, false},  // only ASCII letters fold
      {"\xc3\x89", "\xc3\xa9", false, false},
      {"", "", true, true},
      {"x", "", false, true},
      {"[", "{", false, false},  // 0x5b and 0x7b differ by the case bit but are not letters
  };
  for (const Case& c : cases) {
    EXPECT_EQ(equalFoldAscii(c.a, c.b), c.equal) << c.a << " / " << c.b;
    EXPECT_EQ(startsWithFoldAscii(c.a, c.b), c.startsWith) << c.a << " / " << c.b;
  }
}

// Every byte value, negative chars included, against <cctype> in the C locale.
TEST(AsciiClasses, MatchTheCLocaleForEveryByte) {
  ASSERT_STREQ(std::setlocale(LC_CTYPE, nullptr), "C");
  for (int i = -128; i < 128; ++i) {
    const char c = static_cast<char>(i);
    const int u = static_cast<unsigned char>(c);
    SCOPED_TRACE(i);
    EXPECT_EQ(isAsciiDigit(c), std::isdigit(u) != 0);
    EXPECT_EQ(isAsciiAlpha(c), std::isalpha(u) != 0);
    EXPECT_EQ(isAsciiAlnum(c), std::isalnum(u) != 0);
    EXPECT_EQ(isAsciiHexDigit(c), std::isxdigit(u) != 0);
    EXPECT_EQ(isAsciiSpace(c), std::isspace(u) != 0);
    EXPECT_EQ(isAsciiUpper(c), std::isupper(u) != 0);
    EXPECT_EQ(isAsciiLower(c), std::islower(u) != 0);
    EXPECT_EQ(lowerAsciiChar(c), static_cast<char>(std::tolower(u)));
    EXPECT_EQ(upperAsciiChar(c), static_cast<char>(std::toupper(u)));
  }
}

}  // namespace
}  // namespace vt
