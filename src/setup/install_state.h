#pragma once
// Whether the site is installed is decided by one file, the install lock, relative to the
// project root (the working directory).
#include <string>
#include <string_view>

#include "platform/http/response.h"

namespace vt::setup {

inline constexpr std::string_view kInstallLockPath = "./cache/install.lock";
inline constexpr std::string_view kNeedRestartPath = "./cache/need_restart";

// Asks the file system on every call.
bool IsInstalled();
// True unless the file system says the lock does not exist: an entry that cannot be examined
// counts as installed, so a permission slip never reopens the wizard on a running site.
bool isInstalledAt(const std::string& lockPath);

// Start-up records whether the process began as an installed site. Such a process never reopens
// the wizard's changing endpoints, even when the lock disappears while it runs.
void SetStartedInstalled(bool installed);
bool StartedInstalled();

// The guard of the wizard's changing endpoints: on an installed site (or in a process that
// started installed) answers 403 and returns true; otherwise writes nothing and returns false.
bool rejectInstallMutationIfInstalled(http::Response& res);
// The guard's refusal itself, for endpoints that find the site installed by other means.
void writeInstallRefusal(http::Response& res);

}  // namespace vt::setup
