/*
 * Checks when a server that was set up earlier is recognised as installed without running the
 * wizard. Each test arranges a scratch working directory and a MySQL test database, writes a
 * config that points at it, and calls EnsureInstallLockForExisting. The outcome is then read from
 * the return value, the captured stderr and the files under cache/. The config has to be written
 * before the call, since the function gets nothing but its path.
 */
#include "setup/install_lock_existing.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "core/brand/brand_texts.h"
#include "db/database.h"
#include "support/scoped_workdir.h"
#include "support/test_db.h"

namespace vt::setup {

using namespace vt::db;
using namespace vt::core;

namespace {

// Escapes only quotes and backslashes, so a"b becomes "a\"b" with its outer quotes. Control
// characters pass through unchanged, so the database settings must not contain them.
std::string jsonText(const std::string& s) {
  std::string out = "\"";
  for (char c : s) {
    if (c == '"' || c == '\\') out += '\\';
    out += c;
  }
  return out + "\"";
}

class InstallLockExistingTest : public test::DatabaseTest {
 protected:
  void SetUp() override {
    test::DatabaseTest::SetUp();
    // A skip or fatal failure in the base set-up does not stop this function by itself. Returning
    // here leaves db null, which is why TearDown tests it.
    if (IsSkipped() || HasFatalFailure()) return;
    dir = std::make_unique<test::ScopedWorkdir>();
    auto opened = OpenMySQL(dbConfig);
    ASSERT_TRUE(opened) << opened.error().message;
    db = *opened;
  }
  void TearDown() override {
    if (db) (void)db->Close();
    dir.reset();
  }

  void writeConfig(const DatabaseConfig& c) {
    // The database port is written as a JSON string, the server port as a number.
    dir->write("conf/config.json", "{\"server\": {\"port\": 8002}, \"database\": {\"host\": " + jsonText(c.host) +
                                       ", \"port\": " + jsonText(c.port) + ", \"user\": " + jsonText(c.user) +
                                       ", \"password\": " + jsonText(c.password) +
                                       ", \"database\": " + jsonText(c.database) + "}}\n");
  }
  // With rows = 0 the table exists but stays empty. CREATE TABLE has no IF NOT EXISTS, so a test
  // can call this only once.
  void createUsers(int rows) {
    ASSERT_TRUE(
        db->UpdatePrepared("CREATE TABLE vt_users (id BIGINT AUTO_INCREMENT PRIMARY KEY, username VARCHAR(64))"));
    for (int i = 0; i < rows; ++i)
      ASSERT_TRUE(db->InsertPrepared("INSERT INTO vt_users (username) VALUES (?)", {"admin"}));
  }
  static bool lockExists() { return std::filesystem::exists("cache/install.lock"); }

  std::unique_ptr<test::ScopedWorkdir> dir;
  std::shared_ptr<Database> db;
};

TEST_F(InstallLockExistingTest, ExistingLockNeedsNothingElse) {
  // The config path does not exist, so success shows that the lock alone decides.
  dir->write("cache/install.lock", "");
  EXPECT_TRUE(EnsureInstallLockForExisting("conf/missing.json"));
}

TEST_F(InstallLockExistingTest, DatabaseWithUsersIsAdoptedAndTheLockWritten) {
  createUsers(1);
  writeConfig(dbConfig);
  testing::internal::CaptureStderr();
  EXPECT_TRUE(EnsureInstallLockForExisting("conf/config.json"));
  std::string log = testing::internal::GetCapturedStderr();
  EXPECT_NE(log.find("[install] existing deployment detected — wrote cache/install.lock\n"), std::string::npos) << log;
  std::ifstream lock("cache/install.lock");
  std::stringstream body;
  body << lock.rdbuf();
  EXPECT_EQ(body.str(), GetProductName() + " (" + GetProductCode() + ") installed!\n");
  // Adopting a deployment must not ask for a restart.
  EXPECT_FALSE(std::filesystem::exists("cache/need_restart"));
}

TEST_F(InstallLockExistingTest, DeploymentsThatAreNotAdopted) {
  struct Case {
    const char* what;
    std::function<void(DatabaseConfig&)> prepare;
  };
  // The order matters: the first case needs a schema without vt_users, and the second creates the
  // table, which then remains, empty, for the cases after it.
  const Case cases[] = {
      {"no vt_users table", [](DatabaseConfig&) {}},
      {"empty vt_users", [&](DatabaseConfig&) { createUsers(0); }},
      {"blank schema name", [&](DatabaseConfig& c) { c.database = "  "; }},
      {"wrong password", [&](DatabaseConfig& c) { c.password += "-wrong"; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A fresh copy for each case keeps a blanked schema name or altered password from reaching the
    // next one.
    DatabaseConfig config = dbConfig;
    c.prepare(config);
    writeConfig(config);
    testing::internal::CaptureStderr();
    EXPECT_FALSE(EnsureInstallLockForExisting("conf/config.json"));
    std::string log = testing::internal::GetCapturedStderr();
    // These refusals are silent: no [install] line may appear, unlike the failure to write the
    // lock tested below.
    EXPECT_EQ(log.find("[install]"), std::string::npos) << log;
    EXPECT_FALSE(lockExists());
  }
  EXPECT_FALSE(EnsureInstallLockForExisting("conf/none.json"));
}

TEST_F(InstallLockExistingTest, UnwritableCacheIsLoggedAndNotAdopted) {
  createUsers(2);
  writeConfig(dbConfig);
  // A regular file named cache makes it impossible to create anything beneath it, even for root,
  // whom permission bits would not stop. The users and config are valid, so writing the lock is
  // the only step left to fail.
  dir->write("cache", "a file where the directory should be");
  testing::internal::CaptureStderr();
  EXPECT_FALSE(EnsureInstallLockForExisting("conf/config.json"));
  std::string log = testing::internal::GetCapturedStderr();
  EXPECT_NE(log.find("[install] auto-create install.lock"), std::string::npos) << log;
}

}  // namespace
}  // namespace vt::setup
