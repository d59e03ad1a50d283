/*
 * Checks the text functions behind the schema import on literal SQL, without a database: finding
 * the table a statement refers to, sorting statements into running order, naming their kind and
 * shortening them for display.
 */
#include <gtest/gtest.h>

#include "setup/schema_import.h"

namespace vt::setup {
namespace {

// Backticks, single and double quotes are stripped, and an unquoted name ends at a space or
// parenthesis, so vt_b(id INT) gives vt_b. An unclosed quote or another kind of statement gives an
// empty name.
TEST(SchemaImportNames, CreateTable) {
  struct Case {
    const char* sql;
    const char* name;
  } cases[] = {
      {"CREATE TABLE `vt_users` (id INT)", "vt_users"},
      {"create table if not exists `vt_a` (id int)", "vt_a"},
      {"CREATE TABLE IF NOT EXISTS vt_b(id INT)", "vt_b"},
      {"CREATE TABLE 'vt_c' (id INT)", "vt_c"},
      {"CREATE TABLE \"vt_d\"", "vt_d"},
      {"CREATE TABLE `unclosed (id INT)", ""},
      {"CREATE VIEW v AS SELECT 1", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(extractTableNameFromCreateTable(c.sql), c.name) << c.sql;
}

TEST(SchemaImportNames, CreateIndex) {
  struct Case {
    const char* sql;
    const char* name;
  } cases[] = {
      {"CREATE INDEX idx_a ON `vt_items` (a)", "vt_items"},
      {"create unique index u on vt_tags(tag_key)", "vt_tags(tag_key)"},
      {"CREATE INDEX i ON 'vt_x' (a)", "vt_x"},
      {"CREATE INDEX i_on_x", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(extractTableNameFromIndex(c.sql), c.name) << c.sql;
}

// Statements of one kind keep their order from the script, so t is still created before u. SET
// NAMES falls under the others and runs after the indexes but before the inserts.
TEST(SchemaImportStatements, RunOrderIsTablesIndexesOthersThenInserts) {
  EXPECT_EQ(
      importOrder({"INSERT INTO t VALUES (1)", "SET NAMES utf8mb4", "CREATE INDEX i ON t (a)", "CREATE TABLE t (a INT)",
                   "create unique index j on t (a)", "CREATE TABLE u (a INT)"}),
      (std::vector<std::string>{"CREATE TABLE t (a INT)", "CREATE TABLE u (a INT)", "CREATE INDEX i ON t (a)",
                                "create unique index j on t (a)", "SET NAMES utf8mb4", "INSERT INTO t VALUES (1)"}));
}

TEST(SchemaImportStatements, KindsDisplayAndType) {
  EXPECT_EQ(classifyStatement("create TABLE x (id int)"), StatementKind::CreateTable);
  EXPECT_EQ(classifyStatement("CREATE UNIQUE INDEX u ON t (a)"), StatementKind::CreateIndex);
  EXPECT_EQ(classifyStatement("Create Index i ON t (a)"), StatementKind::CreateIndex);
  EXPECT_EQ(classifyStatement("INSERT IGNORE INTO t VALUES (1)"), StatementKind::Insert);
  EXPECT_EQ(classifyStatement("REPLACE INTO t VALUES (1)"), StatementKind::Other);
  EXPECT_EQ(classifyStatement("SET NAMES utf8mb4"), StatementKind::Other);

  std::string exact(100, 'x');
  EXPECT_EQ(statementDisplay(exact), exact);
  EXPECT_EQ(statementDisplay(exact + "y"), exact + "...");
  // The last character takes three bytes in UTF-8, which makes 102 bytes in total. Cutting at 100
  // keeps 99 letters and the first byte, E8.
  std::string chinese = std::string(99, 'x') + "表";  // the cut may split a character
  EXPECT_EQ(statementDisplay(chinese), std::string(99, 'x') + "\xE8...");

  EXPECT_TRUE(isMySQLDatabase(" MySQL "));
  EXPECT_FALSE(isMySQLDatabase("mariadb"));
  // A backtick inside a name is doubled, so it can't end the quoted identifier early.
  EXPECT_EQ(quoteIdentifier("a`b"), "`a``b`");
}

}  // namespace
}  // namespace vt::setup
