/*
 * Treats a path as missing only when stat fails with ENOENT or ENOTDIR, so a failure such as
 * EACCES does not count as missing.
 */
#include "setup/install_files.h"

#include <sys/stat.h>

#include <cerrno>

namespace vt::setup {

bool installFileMissing(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) != 0 && (errno == ENOENT || errno == ENOTDIR);
}

}  // namespace vt::setup
