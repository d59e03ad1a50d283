/*
 * Writes the two marker files of a finished install: the lock, with the text from installLockBody,
 * and the restart marker, with a timestamp. Both public functions first make sure that the cache
 * directory exists and then hand their content to writeInPlace. The directory is given relative to
 * the working directory, so the process has to run from the place where ./cache belongs.
 */
#include "setup/install_lock.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <string>

#include "platform/base/format.h"
#include "platform/base/log.h"
#include "setup/install_lock_existing.h"
#include "setup/install_state.h"

namespace vt::setup {

namespace {

Status ensureCacheDir() {
  // A directory that is already there counts as success, which lets createInstallLock and the
  // MarkNeedRestart call inside it both run this check.
  if (::mkdir("./cache", 0755) != 0 && errno != EEXIST) {
    return fail(strf("failed to create cache directory: %s", std::strerror(errno)));
  }
  return {};
}

Status writeInPlace(std::string_view path, std::string_view content) {
  std::string file(path);
  int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return fail(strf("open %s: %s", file.c_str(), std::strerror(errno)));
  // write may accept fewer bytes than it was given, so the accepted part is dropped and the rest
  // tried again: if 20 of 30 bytes go out, the next turn sends 10. An interrupted call is simply
  // repeated.
  while (!content.empty()) {
    ssize_t n = ::write(fd, content.data(), content.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      // The message is built before close, which could change errno.
      Error err{strf("write %s: %s", file.c_str(), std::strerror(errno))};
      ::close(fd);
      return std::unexpected(err);
    }
    content.remove_prefix(static_cast<size_t>(n));
  }
  // Some write errors surface only at close, so its result decides success as well.
  if (::close(fd) != 0) return fail(strf("close %s: %s", file.c_str(), std::strerror(errno)));
  return {};
}

}  // namespace

Status MarkNeedRestart() {
  if (auto st = ensureCacheDir(); !st) return st;
  auto now = std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::system_clock::now().time_since_epoch());
  return writeInPlace(kNeedRestartPath, std::to_string(now.count()));
}

Status createInstallLock() {
  if (auto st = ensureCacheDir(); !st) return st;
  if (auto st = writeInPlace(kInstallLockPath, installLockBody()); !st) return st;
  // The lock is already on disk here, so returning this failure would make HandleInstall report a
  // failed lock for a site that is in fact locked.
  if (auto st = MarkNeedRestart(); !st)
    logf("[install] failed to write need_restart flag: %s", st.error().message.c_str());
  return {};
}

}  // namespace vt::setup
