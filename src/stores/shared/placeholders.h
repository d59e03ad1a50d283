#pragma once
// The "?" list of an IN (...) with one parameter per value.
#include <cstddef>
#include <string>

namespace vt::stores {

// n question marks joined by commas.
inline std::string placeholders(std::size_t n) {
  std::string out;
  for (std::size_t i = 0; i < n; ++i) out += i ? ",?" : "?";
  return out;
}

}  // namespace vt::stores
