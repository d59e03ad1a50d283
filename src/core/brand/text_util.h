#pragma once
// Small text helpers of the brand and configuration code, which fold case as ASCII only: product
// codes, brand names and URL schemes are ASCII, and the Chinese product names carry no case.
#include <string>
#include <string_view>

#include "platform/base/ascii.h"

namespace vt::core {

inline std::string withoutTrailingSlashes(std::string_view s) {
  while (!s.empty() && s.back() == '/') s.remove_suffix(1);
  return std::string(s);
}

}  // namespace vt::core
