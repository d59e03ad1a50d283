#pragma once
// Case mapping for locale codes and header values, which are ASCII.
#include <algorithm>
#include <string>
#include <string_view>

#include "platform/base/utf8.h"

namespace vt::i18n_detail {

inline std::string toLowerAscii(std::string_view s) {
  std::string out(s);
  std::transform(out.begin(), out.end(), out.begin(),
                 [](unsigned char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : static_cast<char>(c); });
  return out;
}

inline std::string toUpperAscii(std::string_view s) {
  std::string out(s);
  std::transform(out.begin(), out.end(), out.begin(),
                 [](unsigned char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 32) : static_cast<char>(c); });
  return out;
}

inline std::string trimLower(std::string_view s) { return toLowerAscii(utf8::trimSpace(s)); }

}  // namespace vt::i18n_detail
