#pragma once
// Adoption at start-up of a deployment whose database is already installed but whose install
// lock is missing (for instance after the cache directory was wiped).
#include <string>
#include <string_view>

namespace vt::setup {

// The install lock's text: product name, product code and "installed!" on one line.
std::string installLockBody();

// True when the lock exists, or when the configured database holds users and the lock could be
// written now: the process then starts in normal mode. Never fails the start.
bool EnsureInstallLockForExisting(std::string_view configPath);

}  // namespace vt::setup
