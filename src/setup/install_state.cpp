#include "setup/install_state.h"

#include <sys/stat.h>

#include <cerrno>

#include "core/web/json_reply.h"

namespace vt {

bool isInstalledAt(const std::string& lockPath) {
  struct stat st;
  if (stat(lockPath.c_str(), &st) == 0) return true;
  return errno != ENOENT && errno != ENOTDIR;
}

bool IsInstalled() { return isInstalledAt(std::string(kInstallLockPath)); }

bool rejectInstallMutationIfInstalled(http::Response& res) {
  if (!IsInstalled()) return false;
  writeJSON(res, 403,
            Map{{"error_code", 403},
                {"message", "System is already installed. Install APIs are disabled."},
                {"success", false}});
  res.setHeader("Content-Type", "application/json");
  return true;
}

}  // namespace vt
