/*
 * Pins down how the install lock decides whether a site counts as installed, and how the guard in
 * front of the install APIs acts on that answer. The lock path is relative to the working
 * directory, so the fixture's scratch directory keeps the cases apart. Tests change entries on
 * disk and ask again, which shows that the answer follows the file system and is not remembered.
 * Where a path cannot be examined, the answer is installed.
 */
#include "setup/install_state.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "support/scoped_workdir.h"

namespace vt::setup {
namespace {

class InstallStateTest : public ::testing::Test {
 protected:
  void writeLock(const std::string& content = "") { dir_.write("cache/install.lock", content); }
  test::ScopedWorkdir dir_;
};
namespace fs = std::filesystem;

TEST_F(InstallStateTest, OnlyAMissingLockMeansNotInstalled) {
  EXPECT_FALSE(IsInstalled());  // no cache directory at all
  fs::create_directory("cache");
  EXPECT_FALSE(IsInstalled());
  writeLock();  // empty content still counts
  EXPECT_TRUE(IsInstalled());
  fs::remove("cache/install.lock");
  EXPECT_FALSE(IsInstalled());
  fs::create_directory("cache/install.lock");  // any entry of that name
  EXPECT_TRUE(IsInstalled());
}

TEST_F(InstallStateTest, PathsThatCannotBeExaminedCountAsInstalled) {
  std::ofstream("plainfile") << "x";
  EXPECT_FALSE(isInstalledAt("plainfile/install.lock"));  // ENOTDIR: nothing can be there
  // The link points at itself and can never be resolved, which is an error other than a missing
  // entry, so the answer must lean towards installed.
  fs::create_directory_symlink("loop", "loop");
  EXPECT_TRUE(isInstalledAt("loop/install.lock"));                       // ELOOP
  EXPECT_TRUE(isInstalledAt(std::string(5000, 'a') + "/install.lock"));  // ENAMETOOLONG
}

TEST_F(InstallStateTest, LockOfCacheSymlinkLoopCountsAsInstalled) {
  fs::create_directory_symlink("cache", "cache");
  EXPECT_TRUE(IsInstalled());
}

TEST_F(InstallStateTest, GuardWritesNothingWhileNotInstalled) {
  // A fresh response is the baseline: when the guard returns false, status, body and headers must
  // be as they started, leaving the handler free to write its own reply.
  http::Response res;
  EXPECT_FALSE(rejectInstallMutationIfInstalled(res));
  EXPECT_EQ(res.status, 200);
  EXPECT_TRUE(res.body.empty());
  EXPECT_TRUE(res.headers.all().empty());
}

TEST_F(InstallStateTest, GuardRefusesOnceInstalled) {
  writeLock("Vantrel (vantrel) installed!\n");
  http::Response res;
  EXPECT_TRUE(rejectInstallMutationIfInstalled(res));
  EXPECT_EQ(res.status, 403);
  EXPECT_EQ(res.headers.get("Content-Type"), "application/json");
  EXPECT_EQ(res.body,
            "{\"error_code\":403,\"message\":\"System is already installed. Install APIs are disabled.\","
            "\"success\":false}\n");
}

}  // namespace
}  // namespace vt::setup
