#pragma once
#include <string>
#include <string_view>

namespace vt::core {

// The asset's path with a version query taken from the file's modification time, so an edited
// asset gets a new URL at once.
std::string AssetURL(std::string_view path);

}  // namespace vt::core
