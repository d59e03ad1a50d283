/*
 * Reads files whole and replaces them through a temporary neighbour that is written, synced,
 * closed and renamed, in that order. Failures come back as text naming the operation and path, and
 * a replacement counts as a change only once the rename has succeeded.
 */
#include "platform/base/whole_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/base/changes_made.h"

namespace vt {

namespace {

// The error number is a parameter so that callers can save it before cleanup calls overwrite
// errno.
Error systemError(std::string_view op, const std::string& path, int err) {
  return Error{std::string(op) + " " + path + ": " + std::strerror(err)};
}

// write may accept less than asked: if 4 of 10 bytes go out, the loop continues with the other 6.
Status writeAll(int fd, std::string_view data) {
  while (!data.empty()) {
    ssize_t n = ::write(fd, data.data(), data.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return fail(std::strerror(errno));
    data.remove_prefix(static_cast<std::size_t>(n));
  }
  return {};
}

}  // namespace

Result<std::string> readWholeFile(const std::string& path, int* errnoOut) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    if (errnoOut) *errnoOut = errno;
    return std::unexpected(systemError("open", path, errno));
  }
  std::string data;
  char buf[8192];
  for (;;) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      int err = errno;
      ::close(fd);
      if (errnoOut) *errnoOut = err;
      return std::unexpected(systemError("read", path, err));
    }
    if (n == 0) break;
    data.append(buf, static_cast<std::size_t>(n));
  }
  ::close(fd);
  return data;
}

Status replaceFileAtomically(const std::string& path, std::string_view data, mode_t mode) {
  std::string tmp = path + ".tmp";
  // O_TRUNC empties a leftover temporary file, and O_NOFOLLOW makes the open fail if that name is
  // a symbolic link.
  int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, mode);
  if (fd < 0) return std::unexpected(systemError("open", tmp, errno));
  auto abandon = [&](Error err) -> Status {
    ::close(fd);
    ::unlink(tmp.c_str());
    return std::unexpected(std::move(err));
  };
  // A leftover temporary file keeps its old mode; the umask may also have narrowed it.
  if (::fchmod(fd, mode) != 0) return abandon(systemError("chmod", tmp, errno));
  if (auto st = writeAll(fd, data); !st) return abandon(Error{"write " + tmp + ": " + st.error().message});
  // Syncing before the rename keeps a crash from leaving the final name on data that never reached
  // the disk.
  if (::fsync(fd) != 0) return abandon(systemError("sync", tmp, errno));
  // abandon is not used from here on, because it would close the descriptor a second time.
  if (::close(fd) != 0) {
    Error err = systemError("close", tmp, errno);
    ::unlink(tmp.c_str());
    return std::unexpected(err);
  }
  if (::rename(tmp.c_str(), path.c_str()) != 0) {
    Error err{"rename " + tmp + " " + path + ": " + std::strerror(errno)};
    ::unlink(tmp.c_str());
    return std::unexpected(err);
  }
  noteChangesMade(1);
  return {};
}

}  // namespace vt
