#pragma once
// Case mapping of ASCII letters only: header names, schemes, codes and keywords are ASCII, and
// bytes of other scripts (UTF-8 included) pass through unchanged.
#include <algorithm>
#include <string>
#include <string_view>

namespace vt {

inline char lowerAsciiChar(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }
inline char upperAsciiChar(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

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

inline bool equalFoldAscii(std::string_view a, std::string_view b) {
  return a.size() == b.size() &&
         std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) { return lowerAsciiChar(x) == lowerAsciiChar(y); });
}

}  // namespace vt
