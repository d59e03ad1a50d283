#pragma once
// The settings the site refuses to start with: each error names the field and says what it
// must hold, before anything listens or writes.
#include <string_view>

#include "platform/base/error.h"

namespace vt::core {

// Shortest item-URL secret accepted; a blank one is generated at start instead.
inline constexpr std::size_t kMinItemURLSecretBytes = 32;

// Install mode checks the same, but lets a placeholder item-URL secret through: the install
// wizard replaces it.
enum class StartMode { Normal, Install };

// Checks the configuration file's text as it is on disk, before it is loaded (loading fills
// defaults and may write the file back): a missing section is told apart from one given, and an
// invalid file is never rewritten. A text that does not parse fails with the parser's error.
Status CheckStartConfig(std::string_view fileText, StartMode mode = StartMode::Normal);

}  // namespace vt::core
