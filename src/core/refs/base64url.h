#pragma once
// URL-safe base64 without padding. Decoding is strict: padding, foreign characters and non-zero
// unused bits are refused, so every byte string has exactly one accepted spelling.
#include <string>
#include <string_view>

#include "platform/base/error.h"

namespace vt::core::base64url {

std::string encode(std::string_view bytes);
Result<std::string> decode(std::string_view text);

}  // namespace vt::core::base64url
