/*
 * Covers UTF-8 from single sequences to whole texts: decode and encode handle one code point,
 * toRunes and fromRunes a text, and the counting and truncating helpers measure in code points,
 * not bytes. Invalid input is no error: each bad byte counts as one code point and decodes to
 * kReplacement. Compile-time checks fix which argument types the trimming helpers accept.
 */
#include "platform/base/utf8.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>

namespace vt::utf8 {
namespace {

TEST(Utf8Decode, ValidSequencesOfEachLength) {
  struct Case {
    std::string_view in;
    char32_t rune;
    std::size_t size;
  };
  for (const Case& c : {Case{"A", U'A', 1}, Case{"é!", 0xE9, 2}, Case{"中", 0x4E2D, 3}, Case{"😀", 0x1F600, 4},
                        Case{"\xEF\xBF\xBD", kReplacement, 3}, Case{"\xF4\x8F\xBF\xBF", 0x10FFFF, 4}}) {
    // A genuine U+FFFD also decodes to kReplacement, but with size 3; only the size tells it from
    // an invalid byte, which has size 1.
    const Decoded d = decode(c.in);
    EXPECT_EQ(d.rune, c.rune) << c.in;
    EXPECT_EQ(d.size, c.size) << c.in;
  }
}

TEST(Utf8Decode, InvalidInputConsumesOneByte) {
  // Stray, overlong, surrogate, too large and cut sequences. Taking one byte only lets the next
  // call still read the "(" after C3.
  for (std::string_view in : {"\x80", "\xFF", "\xC0\xAF", "\xE0\x80\xAF", "\xED\xA0\x80", "\xF4\x90\x80\x80",
                              "\xE4\xB8", "\xC3(", "\xF8\x88\x80\x80\x80"}) {
    const Decoded d = decode(in);
    EXPECT_EQ(d.rune, kReplacement) << testing::PrintToString(in);
    EXPECT_EQ(d.size, 1u) << testing::PrintToString(in);
  }
  // A loop that advances by size must check for the end itself, as it would never move on here.
  EXPECT_EQ(decode("").size, 0u);
}

TEST(Utf8Encode, RoundTripsBoundaryCodePoints) {
  // Pairs on both sides of each change of length (7F/80, 7FF/800, FFFF/10000) and of the surrogate
  // gap (D7FF/E000).
  for (char32_t r : {0x0u, 0x7Fu, 0x80u, 0x7FFu, 0x800u, 0xD7FFu, 0xE000u, 0xFFFFu, 0x10000u, 0x10FFFFu}) {
    const std::string s = encode(r);
    const Decoded d = decode(s);
    EXPECT_EQ(d.rune, r);
    EXPECT_EQ(d.size, s.size());
  }
  EXPECT_EQ(encode(0xD800), "\xEF\xBF\xBD");
  EXPECT_EQ(encode(0x110000), "\xEF\xBF\xBD");
}

TEST(Utf8Runes, InvalidBytesBecomeReplacementCharacters) {
  // The literal is split because b is a hex digit and would otherwise become part of the \xFF
  // escape.
  EXPECT_EQ(toRunes("a\xFF"
                    "b中"),
            (std::vector<char32_t>{U'a', kReplacement, U'b', 0x4E2D}));
  EXPECT_EQ(fromRunes(toRunes("a\xFF"
                              "b")),
            "a\xEF\xBF\xBD"
            "b");
  EXPECT_EQ(fromRunes(toRunes("héllo 中文 😀")), "héllo 中文 😀");
}

// A view of a temporary string read after the statement ended was a use after scope: the trims
// refuse a temporary std::string at compile time and the owned copy takes its place.
template <class S>
constexpr bool trimAccepts = requires(S&& s) {
  // A call that does not compile makes the constant false instead of stopping the build.
  // Forwarding keeps the value category, so S = std::string stands for a temporary and const
  // std::string& for a named string.
  trimSpace(std::forward<S>(s));
};
template <class S>
constexpr bool truncateAccepts = requires(S&& s) {
  truncateRunes(std::forward<S>(s), 1);
};
template <class S>
constexpr bool bomSkipAccepts = requires(S&& s) {
  skipByteOrderMark(std::forward<S>(s));
};

TEST(Utf8Trim, ViewsOfTemporaryTextsDoNotCompile) {
  static_assert(!trimAccepts<std::string> && !truncateAccepts<std::string> && !bomSkipAccepts<std::string>);
  static_assert(trimAccepts<const std::string&> && truncateAccepts<std::string&>);
  static_assert(trimAccepts<const char(&)[4]> && trimAccepts<std::string_view>);
  EXPECT_EQ(trimmedCopy(std::string("\u00a0 x \t")), "x");
}

TEST(Utf8Runes, CountValidAndTruncate) {
  EXPECT_EQ(runeCount(""), 0u);
  EXPECT_EQ(runeCount("héllo中😀"), 7u);
  EXPECT_EQ(runeCount("\xFF\xFE"), 2u);
  EXPECT_EQ(truncateRunes("中文字", 2), "中文");
  EXPECT_EQ(truncateRunes("😀x", 1), "😀");
  EXPECT_EQ(truncateRunes("ab", 5), "ab");
  EXPECT_EQ(truncateRunes("ab", 0), "");
  EXPECT_TRUE(valid("中\xEF\xBF\xBD"));
  EXPECT_FALSE(valid("ok\xFF"));
  EXPECT_FALSE(valid("\xE4\xB8"));
}

TEST(Utf8Runes, TruncateIntroTrimsAndMarksTheCut) {
  // Trimming comes before counting, so three letters among spaces fit a limit of 3. The ellipsis
  // comes on top of the limit: "abcd" gives three letters and the mark.
  EXPECT_EQ(truncateRunesIntro("  abc  ", 3), "abc");
  EXPECT_EQ(truncateRunesIntro("abcd", 3), "abc…");
  EXPECT_EQ(truncateRunesIntro("汉字文本", 3), "汉字文…");
  EXPECT_EQ(truncateRunesIntro("汉字文", 3), "汉字文");
  EXPECT_EQ(truncateRunesIntro("abc", 0), "");
  EXPECT_EQ(truncateRunesIntro("   ", 5), "");
}

TEST(Utf8TrimSpace, TrimsUnicodeWhiteSpaceOnly) {
  struct Case {
    std::string_view in;
    std::string_view want;
  };
  for (const Case& c : {Case{" \t\n x y \r\v\f", "x y"}, Case{"\u3000中\u00A0", "中"}, Case{"\u2003a\u2029", "a"},
                        Case{"\u0085a\u205F", "a"}, Case{"   ", ""}, Case{"", ""},
                        Case{"\u200Bx\u200B", "\u200Bx\u200B"},  // zero-width space is not white space
                        Case{"x\xA0", "x\xA0"},                  // a lone byte, not U+00A0
                        Case{"\xC2 x", "\xC2 x"}, Case{" \xE3\x80", "\xE3\x80"}}) {
    // Only whole code points are trimmed: A0 ends U+00A0 and E3 80 begins U+3000, yet both stay.
    EXPECT_EQ(trimSpace(c.in), c.want) << testing::PrintToString(c.in);
  }
}

}  // namespace
}  // namespace vt::utf8
