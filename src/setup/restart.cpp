/*
 * Restarts the program in place once installation is done. ScheduleInstallSelfRestart captures a
 * RestartPlan from /proc, then a detached thread waits briefly and calls execSelf, which changes
 * directory, marks descriptors to close on exec and replaces the process image. The process id
 * stays the same, as exec does not create a process. It relies on Linux's /proc and on
 * launchDirectory being set before main changes directory.
 */
#include "setup/restart.h"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <mutex>
#include <thread>

#include "platform/base/ascii.h"
#include "platform/base/log.h"

namespace vt::setup {

namespace {

constexpr const char* kSelfExe = "/proc/self/exe";

std::string currentDirectory() {
  std::error_code ec;
  std::filesystem::path dir = std::filesystem::current_path(ec);
  return ec ? std::string(".") : dir.string();
}

// Taken before main changes into the project root, so that a relative configuration path given
// on the command line names the same file in the restarted process.
const std::string launchDirectory = currentDirectory();

// Used up by the first attempt, even one that finds no plan, so later calls report the recorded
// result.
std::once_flag restartOnce;
std::atomic<bool> restartUnderway{false};

Error errnoError(std::string_view what) { return Error{std::string(what) + ": " + std::strerror(errno)}; }

// The resolved path serves to check the program's name and that it can be found; the plan itself
// runs the /proc link.
Result<std::string> executablePath() {
  std::error_code ec;
  std::filesystem::path path = std::filesystem::read_symlink(kSelfExe, ec);
  if (ec || path.empty()) return fail("cannot determine executable path: " + ec.message());
  return path.string();
}

Result<std::vector<std::string>> commandLine() {
  std::ifstream in("/proc/self/cmdline", std::ios::binary);
  std::string raw((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (!in.is_open() || raw.empty()) return fail("cannot read the command line");
  std::vector<std::string> argv;
  for (size_t start = 0; start < raw.size();) {
    // The kernel ends each argument with a NUL byte, so "a\0\0b\0" yields "a", an empty argument
    // and "b"; empty ones must be kept to preserve positions.
    size_t end = raw.find('\0', start);
    if (end == std::string::npos) end = raw.size();
    argv.emplace_back(raw.substr(start, end - start));
    start = end + 1;
  }
  return argv;
}

Result<RestartPlan> currentRestartPlan() {
  auto path = executablePath();
  if (!path) return std::unexpected(path.error());
  auto argv = commandLine();
  if (!argv) return std::unexpected(argv.error());
  // The kernel's link keeps naming this very image even if the file was replaced meanwhile.
  return RestartPlan{kSelfExe, std::move(*argv), launchDirectory};
}

// Marking instead of closing leaves the descriptors usable if exec fails and the process has to go
// on.
void closeOnExecBeyondStandardStreams() {
  std::error_code ec;
  std::vector<int> fds;
  for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd", ec)) {
    int fd = std::atoi(entry.path().filename().c_str());
    // Collected first and changed afterwards: the listing includes the iterator's own descriptor,
    // which is closed by the time the second loop runs, hence the check on flags.
    if (fd > 2) fds.push_back(fd);
  }
  for (int fd : fds) {
    int flags = fcntl(fd, F_GETFD);
    if (flags >= 0) fcntl(fd, F_SETFD, flags | FD_CLOEXEC);
  }
}

}  // namespace

bool isDevelopmentBuild(std::string_view executablePath) {
  std::string name = std::filesystem::path(executablePath).filename().string();
  return startsWithFoldAscii(name, "test_") || startsWithFoldAscii(name, "bench_");
}

bool CanInstallSelfRestart() {
  auto path = executablePath();
  return path && !isDevelopmentBuild(*path);
}

Error execSelf(const RestartPlan& plan) {
  // Held open so that fchdir can return here after a failed exec; a successful exec closes it.
  int previousDir = open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (chdir(plan.directory.c_str()) != 0) {
    Error err = errnoError("chdir " + plan.directory);
    if (previousDir >= 0) close(previousDir);
    return err;
  }
  closeOnExecBeyondStandardStreams();
  std::vector<char*> argv;
  // execv wants mutable pointers but does not write through them. They point into plan, which must
  // live until the call.
  for (const std::string& arg : plan.argv) argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);
  // A successful exec discards unwritten stdio buffers, so they are flushed first.
  std::fflush(nullptr);
  execv(plan.executable.c_str(), argv.data());
  Error err = errnoError("exec " + plan.executable);
  if (previousDir >= 0) {
    if (fchdir(previousDir) != 0) {
      logf("[install] self-restart: cannot return to the project root: %s", std::strerror(errno));
    }
    close(previousDir);
  }
  return err;
}

bool ScheduleInstallSelfRestart() {
  if (!CanInstallSelfRestart()) {
    logLine("[install] self-restart skipped: executable unknown or a development build");
    return false;
  }
  std::call_once(restartOnce, [] {
    auto plan = currentRestartPlan();
    if (!plan) {
      logf("[install] self-restart: %s", plan.error().message.c_str());
      return;
    }
    restartUnderway = true;
    // Detached so the caller can finish its reply during the wait; the thread owns its copy of the
    // plan.
    std::thread([plan = std::move(*plan)] {
      std::this_thread::sleep_for(std::chrono::milliseconds(600));
      logLine("[install] self-restart scheduled; exiting for clean rebinding");
      // Coming back from here means failure, and the process carries on in its present mode.
      Error err = execSelf(plan);
      logf("[install] self-restart spawn failed: %s", err.message.c_str());
    }).detach();
  });
  return restartUnderway;
}

}  // namespace vt::setup
