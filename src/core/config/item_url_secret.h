#pragma once
#include "platform/base/error.h"

#include <string>

namespace vt::core {

// "vantrel_" and 48 characters of the URL-safe base64 alphabet from the cryptographic random
// source; fails only when that source does.
Result<std::string> GenerateItemURLSecret();

}  // namespace vt::core
