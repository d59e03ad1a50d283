#pragma once
// Small text helpers of the brand and configuration code. Case folding is ASCII only: product
// codes, brand names and URL schemes are ASCII, and the Chinese product names carry no case.
#include <algorithm>
#include <string>
#include <string_view>

namespace vt {

inline char lowerAsciiChar(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

inline std::string lowerAscii(std::string_view s) {
  std::string out(s);
  std::transform(out.begin(), out.end(), out.begin(), lowerAsciiChar);
  return out;
}

inline bool equalFoldAscii(std::string_view a, std::string_view b) {
  return a.size() == b.size() &&
         std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) { return lowerAsciiChar(x) == lowerAsciiChar(y); });
}

inline std::string withoutTrailingSlashes(std::string_view s) {
  while (!s.empty() && s.back() == '/') s.remove_suffix(1);
  return std::string(s);
}

}  // namespace vt
