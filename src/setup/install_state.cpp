/*
 * Tells whether the site is installed, from the lock file on disk and from a flag recorded at
 * start-up, and refuses changing endpoints if either says so. The flag is atomic because request
 * threads read it.
 */
#include "setup/install_state.h"

#include <sys/stat.h>

#include <atomic>
#include <cerrno>

#include "core/web/json_reply.h"

namespace vt::setup {

using namespace vt::core;

namespace {

std::atomic<bool> startedInstalled{false};

}  // namespace

void SetStartedInstalled(bool installed) { startedInstalled = installed; }

bool StartedInstalled() { return startedInstalled; }

bool isInstalledAt(const std::string& lockPath) {
  struct stat st;
  if (stat(lockPath.c_str(), &st) == 0) return true;
  // ENOTDIR means a parent in the path is not a directory, so the lock cannot exist either.
  return errno != ENOENT && errno != ENOTDIR;
}

bool IsInstalled() { return isInstalledAt(std::string(kInstallLockPath)); }

void writeInstallRefusal(http::Response& res) {
  writeJSON(res, 403,
            Map{{"error_code", 403},
                {"message", "System is already installed. Install APIs are disabled."},
                {"success", false}});
  res.setHeader("Content-Type", "application/json");
}

bool rejectInstallMutationIfInstalled(http::Response& res) {
  if (!IsInstalled() && !StartedInstalled()) return false;
  writeInstallRefusal(res);
  return true;
}

}  // namespace vt::setup
