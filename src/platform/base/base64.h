#pragma once
// Standard base64 (RFC 4648, with padding) of bytes.
#include <string>
#include <string_view>

namespace vt {

std::string base64Encode(std::string_view bytes);

}  // namespace vt
