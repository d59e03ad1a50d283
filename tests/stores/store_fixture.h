#pragma once
// The install schema on a pool of its own for store tests; each suite gets its own database and
// each test empties the tables it names first.
#include <gtest/gtest.h>

#include <initializer_list>
#include <memory>
#include <string>

#include "db/convert.h"
#include "db/database.h"
#include "support/schema_loader.h"

namespace vt::test {

class StoreTest : public InstallSchemaTest {
 protected:
  void SetUp() override {
    InstallSchemaTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    db::DatabaseConfig config = *suiteConfig_;
    config.lockWaitSeconds = lockWaitSeconds;
    auto opened = db::OpenMySQL(config);
    ASSERT_TRUE(opened) << opened.error().message;
    db = *opened;
  }
  void TearDown() override {
    if (db) (void)db->Close();
  }

  void exec(const std::string& sql, const db::SqlArgs& args = {}) {
    auto r = db->UpdatePrepared(sql, args);
    ASSERT_TRUE(r) << sql << ": " << (r ? "" : r.error().message);
  }
  void emptyTables(std::initializer_list<const char*> tables) {
    for (const char* table : tables) exec(std::string("DELETE FROM ") + table);
  }
  int64_t count(const std::string& sql, const db::SqlArgs& args = {}) {
    auto v = db->GetOnePrepared(sql, args);
    EXPECT_TRUE(v) << sql;
    return v ? db::toInt64(*v) : -1;
  }
  void addUser(int64_t id, const std::string& name) {
    exec("INSERT INTO vt_users (id, username, role, status, group_id) VALUES (?, ?, 0, 1, 2)", {id, name});
  }

  std::shared_ptr<db::Database> db;
  // How long its statements wait for a row lock (0: the site's bound): a test whose rivals meet on
  // one row sets it before SetUp.
  unsigned lockWaitSeconds = 0;
};

}  // namespace vt::test
