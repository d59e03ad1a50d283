#pragma once
// A published database holding some tables exactly as install/database.sql defines them, for
// the administrator and announcement tests.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <sstream>
#include <string>

#include "db/database.h"
#include "support/manual_clock.h"
#include "support/test_db.h"

namespace vt::test {

// The CREATE TABLE statement of one table in the schema script, or empty text.
inline std::string createStatementOf(const std::string& script, const std::string& table) {
  std::size_t start = script.find("CREATE TABLE `" + table + "`");
  if (start == std::string::npos) return "";
  std::size_t end = script.find(';', start);
  return script.substr(start, end - start);
}

class SchemaTablesTest : public DatabaseTest {
 protected:
  // Publishes a handle on the suite's fresh schema and creates the named tables.
  void openWithTables(std::initializer_list<const char*> tables) {
    const char* source = std::getenv("VANTREL_SOURCE_DIR");
    if (!source) GTEST_SKIP() << "VANTREL_SOURCE_DIR not set";
    std::ifstream in(std::filesystem::path(source) / "install/database.sql");
    std::stringstream ss;
    ss << in.rdbuf();
    auto db = db::InitDB(dbConfig, keptClock.source());
    ASSERT_TRUE(db) << db.error().message;
    for (const char* table : tables) {
      std::string sql = createStatementOf(ss.str(), table);
      ASSERT_FALSE(sql.empty()) << table;
      ASSERT_TRUE((*db)->UpdatePrepared(sql)) << table;
    }
  }
  void TearDown() override { EXPECT_TRUE(db::CloseDB()); }

  // What the handle's kept values age by, and its change feed falls silent by: it stands still, so
  // a pause of the test's thread neither ages a value nor silences the feeds an OtherProcess runs.
  ManualClock keptClock;
};

}  // namespace vt::test
