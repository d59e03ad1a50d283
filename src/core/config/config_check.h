#pragma once
// The settings the site refuses to start with: each error names the field and says what it
// must hold, before anything listens or writes.
#include <string_view>

#include "core/config/config.h"
#include "platform/base/error.h"

namespace vt {

// Shortest item-URL secret accepted; a blank one is generated at start instead.
inline constexpr std::size_t kMinItemURLSecretBytes = 32;

// fileText is the configuration file as read (sections missing from it are told apart from
// sections given with default values); config is the loaded record.
Status CheckStartConfig(std::string_view fileText, const Config& config);

}  // namespace vt
