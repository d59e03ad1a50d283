#pragma once
#include <string>
#include <string_view>

namespace vt::services {

// base + "/" + the key with its outer slashes trimmed and each segment percent-encoded as a
// URL path segment; "" when the base or the key is blank.
std::string buildR2PublicObjectURL(std::string_view base, std::string_view key);

}  // namespace vt::services
