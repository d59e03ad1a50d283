#pragma once
// A small filesystem of `bytes` mounted over a directory while it lives, where the process may
// mount one (root, or a user namespace); elsewhere nothing is mounted and mounted() is false, and
// the test uses its documented stand-in (a file linked to /dev/full, where every write fails with
// ENOSPC as on a full disk).
#include <sys/mount.h>
#include <sys/statvfs.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>

namespace vt::test {

class SmallDisk {
 public:
  SmallDisk(const std::filesystem::path& dir, std::size_t bytes) : dir_(dir) {
    std::filesystem::create_directories(dir_);
    const std::string size = "size=" + std::to_string(bytes);
    mounted_ = ::mount("tmpfs", dir_.c_str(), "tmpfs", 0, size.c_str()) == 0;
  }
  ~SmallDisk() {
    if (mounted_) ::umount2(dir_.c_str(), MNT_DETACH);
  }
  SmallDisk(const SmallDisk&) = delete;
  SmallDisk& operator=(const SmallDisk&) = delete;

  bool mounted() const { return mounted_; }
  std::uint64_t freeBytes() const {
    struct statvfs st {};
    return ::statvfs(dir_.c_str(), &st) == 0 ? static_cast<std::uint64_t>(st.f_bavail) * st.f_frsize : 0;
  }

 private:
  std::filesystem::path dir_;
  bool mounted_ = false;
};

}  // namespace vt::test
