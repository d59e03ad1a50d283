/*
 * Checks how the server replaces its own process image after installation, and when it refuses to.
 * A successful exec never returns, so the replacement runs in a forked child, and the test judges
 * it by exit status and by files left in a scratch directory. The plan passed in names the
 * program, its arguments and the directory to start in. The remaining tests cover which binaries
 * count as development builds and that the test runner is not restarted.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "setup/restart.h"
#include "support/scoped_workdir.h"

namespace vt::setup {
namespace {

class SelfExecTest : public ::testing::Test {
 protected:
  test::ScopedWorkdir dir_;
};

std::string readFile(const std::filesystem::path& path) {
  std::ifstream in(path);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Runs execSelf in a child; returns the child's exit status.
int runInChild(const RestartPlan& plan, int inheritedFd = -1) {
  pid_t pid = fork();
  if (pid == 0) {
    // Clearing the flag affects only the child's descriptor, so the parent's stays close-on-exec.
    if (inheritedFd >= 0) fcntl(inheritedFd, F_SETFD, 0);  // as a socket opened without CLOEXEC would be
    Error err = execSelf(plan);
    // Still here: report the failure and whether the working directory came back.
    std::ofstream("exec_error") << err.message;
    // Failure plans put the original directory last in argv, so 42 means it was restored and 43
    // that it was not. _exit skips the exit handlers copied from the test runner; the error file
    // is already closed, as its temporary stream ended with the statement above.
    _exit(std::filesystem::current_path() == std::filesystem::path(plan.argv.back()) ? 42 : 43);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(SelfRestartTest, DevelopmentBuildsAreRecognised) {
  struct Case {
    const char* path;
    bool dev;
  } cases[] = {
      {"/opt/vantrel/vantrel", false},   {"/srv/site/vantrel-server", false}, {"/work/build/test_setup", true},
      {"/work/build/TEST_core", true},   {"/work/build/bench_json", true},    {"/opt/test_dir/vantrel", false},
      {"/home/u/contest_winner", false},
  };
  // Only the start of the file name counts, in either case: test_dir is a directory and
  // contest_winner has "test_" in the middle, so neither matches.
  for (const auto& c : cases) {
    EXPECT_EQ(isDevelopmentBuild(c.path), c.dev) << c.path;
  }
}

TEST(SelfRestartTest, TestRunnerNeverRestartsItself) {
  EXPECT_FALSE(CanInstallSelfRestart());
  EXPECT_FALSE(ScheduleInstallSelfRestart());
}

TEST_F(SelfExecTest, ReplacesTheImageWithArgumentsDirectoryAndOnlyStandardStreams) {
  std::filesystem::create_directory("launch");
  std::string out = (dir_.root() / "out").string();
  int fd = open("leak", O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
  ASSERT_GE(fd, 0);
  // With sh -c, the first argument after the script becomes $0, here the prefix of the output
  // files, and the rest become "$@". Printing a bar after each shows that "a b" arrived as one
  // argument.
  RestartPlan plan{"/bin/sh",
                   {"sh", "-c",
                    "pwd > \"$0\".pwd; printf '%s|' \"$@\" > \"$0\".args; "
                    "if [ -e /proc/self/fd/" +
                        std::to_string(fd) + " ]; then echo leaked; else echo closed; fi > \"$0\".fd",
                    out, "a b", "--x"},
                   (dir_.root() / "launch").string()};
  // This 0 is the shell's own status; a failed exec would give 42 or 43.
  EXPECT_EQ(runInChild(plan, fd), 0);
  close(fd);
  EXPECT_EQ(readFile(out + ".pwd"), (dir_.root() / "launch").string() + "\n");
  EXPECT_EQ(readFile(out + ".args"), "a b|--x|");
  EXPECT_EQ(readFile(out + ".fd"), "closed\n");
}

TEST_F(SelfExecTest, FailureReturnsWithWorkingDirectoryRestored) {
  std::filesystem::create_directory("launch");
  const std::string root = dir_.root().string();
  // The directory change succeeds and the exec then fails, so there is a change to undo. In the
  // second plan the program exists and the directory is what fails.
  RestartPlan plan{root + "/missing-binary", {"x", root}, root + "/launch"};
  EXPECT_EQ(runInChild(plan), 42);
  EXPECT_NE(readFile("exec_error").find("exec "), std::string::npos);

  RestartPlan badDir{"/bin/sh", {"sh", root}, root + "/nowhere"};
  EXPECT_EQ(runInChild(badDir), 42);
  EXPECT_NE(readFile("exec_error").find("chdir "), std::string::npos);
}

}  // namespace
}  // namespace vt::setup
