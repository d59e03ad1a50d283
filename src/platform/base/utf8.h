#pragma once
// UTF-8 helpers that treat text as a sequence of code points. Invalid bytes decode one at a time
// as U+FFFD, so counts and cuts never split a character and re-encoded text is always valid.
#include <concepts>
#include <cstddef>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace vt::utf8 {

inline constexpr char32_t kReplacement = 0xFFFD;

struct Decoded {
  char32_t rune = kReplacement;
  std::size_t size = 0;  // bytes consumed: 0 only for empty input, 1 for an invalid byte
};

// The first code point of s; overlong forms, surrogates and values above U+10FFFF are invalid.
Decoded decode(std::string_view s);
// Appends the encoding of r; surrogates and values above U+10FFFF are written as U+FFFD.
void append(std::string& out, char32_t r);
std::string encode(char32_t r);

std::vector<char32_t> toRunes(std::string_view s);
std::string fromRunes(std::span<const char32_t> runes);

bool valid(std::string_view s);
std::size_t runeCount(std::string_view s);
// The longest prefix of s holding at most n code points.
std::string_view truncateRunes(std::string_view s, std::size_t n);
// A view into a temporary text dies with the statement: bind the text to a name first. (Only a
// temporary std::string picks these; literals and views still take the functions above.)
template <class S>
requires std::same_as<S, std::string> std::string_view truncateRunes(S&& s, std::size_t n)
= delete;
// s trimmed, then cut to n code points followed by "…" when longer; empty for n below 1.
std::string truncateRunesIntro(std::string_view s, long long n);

// Unicode white space: ASCII space and controls \t \n \v \f \r, U+0085, U+00A0 and the Zs/Zl/Zp
// separators.
bool isSpace(char32_t r);
std::string_view trimSpace(std::string_view s);
template <class S>
requires std::same_as<S, std::string> std::string_view trimSpace(S&& s)
= delete;
// trimSpace as an owned copy, for texts that are temporaries.
std::string trimmedCopy(std::string_view s);

// The text without a leading UTF-8 byte-order mark (EF BB BF), which editors on some systems put
// in front of files they save; JSON parsers refuse it.
inline constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";
inline std::string_view skipByteOrderMark(std::string_view s) {
  return s.starts_with(kByteOrderMark) ? s.substr(kByteOrderMark.size()) : s;
}
template <class S>
requires std::same_as<S, std::string> std::string_view skipByteOrderMark(S&& s)
= delete;

}  // namespace vt::utf8
