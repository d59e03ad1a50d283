#pragma once
#include <string>
#include <string_view>

namespace vt::core {

// The URL with its query parameter utm_source set to the lower-cased source.
std::string AppendUTMSource(std::string_view url, std::string_view source);

}  // namespace vt::core
