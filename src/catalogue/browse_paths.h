#pragma once
// Fixed values of the public browse list.
#include <cstdint>
#include <string_view>

namespace vt::catalogue {

inline constexpr std::string_view kBrowsePath = "/source";
inline constexpr int64_t kBrowsePageSize = 8;

}  // namespace vt::catalogue
