#pragma once
#include <string>
#include <string_view>

#include "platform/base/error.h"

namespace vt {

// The directory holding the configuration file, absolute and cleaned.
Result<std::string> resolveProjectRoot(std::string_view configPath);

}  // namespace vt
