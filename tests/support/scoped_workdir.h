#pragma once
// Runs a test inside a fresh temporary directory used as the project root (the code under test
// reads paths such as "migrations" and "cache/install.lock" relative to the working directory).
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

namespace vt::test {

class ScopedWorkdir {
 public:
  ScopedWorkdir() : previous_(std::filesystem::current_path()) {
    char pattern[] = "/tmp/vt_workdir_XXXXXX";
    if (!mkdtemp(pattern)) throw std::runtime_error("mkdtemp failed");
    root_ = pattern;
    std::filesystem::current_path(root_);
  }
  ~ScopedWorkdir() {
    std::filesystem::current_path(previous_);
    std::error_code ec;
    std::filesystem::remove_all(root_, ec);
  }
  ScopedWorkdir(const ScopedWorkdir&) = delete;
  ScopedWorkdir& operator=(const ScopedWorkdir&) = delete;

  // Writes a file under the directory, creating its parent directories.
  void write(const std::filesystem::path& relative, const std::string& content) const {
    auto path = root_ / relative;
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << content;
  }
  const std::filesystem::path& root() const { return root_; }

 private:
  std::filesystem::path previous_;
  std::filesystem::path root_;
};

}  // namespace vt::test
