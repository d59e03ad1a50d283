/*
 * Opens a handle on the test schema, creates an empty vt_config before each test and closes the
 * handle afterwards.
 */
#pragma once
// A real vt_config table in the suite's fresh schema, filled row by row by each test.
#include <gtest/gtest.h>

#include <memory>

#include "db/database.h"
#include "support/test_db.h"

namespace vt::test {

class SiteConfigTableTest : public DatabaseTest {
 protected:
  void SetUp() override {
    DatabaseTest::SetUp();
    // A skip or fatal failure in the base SetUp only returns from that function, so it has to be
    // checked before dbConfig is used.
    if (IsSkipped() || HasFatalFailure()) return;
    auto opened = db::OpenMySQL(dbConfig);
    ASSERT_TRUE(opened) << opened.error().message;
    db = *opened;
    ASSERT_TRUE(db->UpdatePrepared(
        "CREATE TABLE vt_config (id BIGINT AUTO_INCREMENT PRIMARY KEY, config_key VARCHAR(128) NOT NULL, "
        "config_value TEXT NULL, config_type VARCHAR(16) NOT NULL DEFAULT 'string', description VARCHAR(255) NULL, "
        "updated_at BIGINT NOT NULL DEFAULT 0, UNIQUE KEY uk_config_key (config_key))"));
  }
  void TearDown() override {
    // db is still null when SetUp stopped early.
    if (db) (void)db->Close();
  }

  // A plain insert: setting the same key twice in a test fails on uk_config_key. The type stays at
  // the column default 'string'.
  void set(const char* key, Value value) {
    ASSERT_TRUE(db->InsertPrepared("INSERT INTO vt_config (config_key, config_value) VALUES (?, ?)", {key, value}));
  }

  std::shared_ptr<db::Database> db;
};

}  // namespace vt::test
