#pragma once
// Client file names as stored with uploaded files.
#include <string>
#include <string_view>

namespace vt::services {

inline constexpr std::string_view kFallbackFileName = "download.bin";

// The last path element of a client file name, control characters removed, at most 200
// characters (the extension kept); kFallbackFileName when nothing is left.
std::string safeOriginalFilename(std::string_view name);

}  // namespace vt::services
