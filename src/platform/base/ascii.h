#pragma once
// ASCII character classes and case mapping: header names, schemes, codes and keywords are ASCII,
// and bytes of other scripts (UTF-8 included) pass through unchanged. Unlike <cctype>, these do not
// depend on the process locale and take any char, negative ones included.
#include <algorithm>
#include <string>
#include <string_view>

#include "platform/base/utf8.h"

namespace vt {

constexpr bool isAsciiDigit(char c) { return c >= '0' && c <= '9'; }
constexpr bool isAsciiUpper(char c) { return c >= 'A' && c <= 'Z'; }
constexpr bool isAsciiLower(char c) { return c >= 'a' && c <= 'z'; }
constexpr bool isAsciiAlpha(char c) { return isAsciiUpper(c) || isAsciiLower(c); }
constexpr bool isAsciiAlnum(char c) { return isAsciiAlpha(c) || isAsciiDigit(c); }
constexpr bool isAsciiHexDigit(char c) { return isAsciiDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }
// The C locale's white space: space, \t, \n, \v, \f and \r.
constexpr bool isAsciiSpace(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

constexpr char lowerAsciiChar(char c) { return isAsciiUpper(c) ? static_cast<char>(c - 'A' + 'a') : c; }
constexpr char upperAsciiChar(char c) { return isAsciiLower(c) ? static_cast<char>(c - 'a' + 'A') : c; }

inline std::string lowerAscii(std::string_view s) {
  std::string out(s);
  std::transform(out.begin(), out.end(), out.begin(), lowerAsciiChar);
  return out;
}

inline std::string upperAscii(std::string_view s) {
  std::string out(s);
  std::transform(out.begin(), out.end(), out.begin(), upperAsciiChar);
  return out;
}

// s without surrounding Unicode white space (utf8::trimSpace), lower-cased: codes and keywords as
// typed in forms or kept in rows.
inline std::string lowerAsciiTrimmed(std::string_view s) { return lowerAscii(utf8::trimSpace(s)); }

inline bool equalFoldAscii(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(),
                                            [](char x, char y) { return lowerAsciiChar(x) == lowerAsciiChar(y); });
}

inline bool startsWithFoldAscii(std::string_view s, std::string_view prefix) {
  return s.size() >= prefix.size() && equalFoldAscii(s.substr(0, prefix.size()), prefix);
}

}  // namespace vt
