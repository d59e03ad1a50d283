#pragma once
// Whether the site is installed is decided by one file, the install lock, relative to the
// project root (the working directory).
#include <string>
#include <string_view>

#include "platform/http/response.h"

namespace vt {

inline constexpr std::string_view kInstallLockPath = "./cache/install.lock";
inline constexpr std::string_view kNeedRestartPath = "./cache/need_restart";

// Asks the file system on every call.
bool IsInstalled();
// True unless the file system says the lock does not exist: an entry that cannot be examined
// counts as installed, so a permission slip never reopens the wizard on a running site.
bool isInstalledAt(const std::string& lockPath);

// The guard of the wizard's changing endpoints: on an installed site answers 403 and returns
// true; otherwise writes nothing and returns false.
bool rejectInstallMutationIfInstalled(http::Response& res);

}  // namespace vt
