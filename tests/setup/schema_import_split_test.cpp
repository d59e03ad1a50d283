#include <gtest/gtest.h>

#include "setup/schema_import.h"

namespace vt {
namespace {

struct SplitCase {
  const char* name;
  std::string script;
  std::vector<std::string> statements;
};

class SplitTest : public ::testing::TestWithParam<SplitCase> {};

TEST_P(SplitTest, Statements) { EXPECT_EQ(splitSQLStatements(GetParam().script), GetParam().statements); }

INSTANTIATE_TEST_SUITE_P(
    Scripts, SplitTest,
    ::testing::Values(
        SplitCase{"Empty", "", {}},
        SplitCase{"CommentsAndBlanksOnly", "-- one\n/* two */\n  \n\t\n", {}},
        SplitCase{"LastStatementWithoutSemicolon", "SELECT 1; SELECT 2", {"SELECT 1", "SELECT 2"}},
        SplitCase{"EmptyStatementsDropped", ";; SELECT 1 ;;", {"SELECT 1"}},
        SplitCase{"SemicolonInsideLiteral", "INSERT INTO t VALUES ('a;b');", {"INSERT INTO t VALUES ('a;b')"}},
        SplitCase{"EscapedQuoteKeepsLiteralOpen", "SELECT 'it\\'s;x'; SELECT 2",
                  {"SELECT 'it\\'s;x'", "SELECT 2"}},
        // An escaped backslash ends with the literal's own closing quote.
        SplitCase{"EscapedBackslashThenClosingQuote", "SELECT 'a\\\\'; SELECT 'b'", {"SELECT 'a\\\\'", "SELECT 'b'"}},
        SplitCase{"DoubledQuoteInsideLiteral", "SELECT 'a''b;c'; SELECT 2", {"SELECT 'a''b;c'", "SELECT 2"}},
        SplitCase{"BackquotesHaveNoEscapes", "SELECT `a\\`; SELECT 2", {"SELECT `a\\`", "SELECT 2"}},
        SplitCase{"CommentMarkersInsideLiteral", "SELECT '-- no /* no */';", {"SELECT '-- no /* no */'"}},
        SplitCase{"QuoteInsideCommentOpensNothing", "SELECT 1 -- it's\n; SELECT 2 /* \" */;",
                  {"SELECT 1", "SELECT 2"}},
        SplitCase{"LineCommentTakesItsLineFeed", "SELECT a-- note\nb", {"SELECT ab"}},
        SplitCase{"BlockCommentJoinsWords", "SELECT a/* x */b", {"SELECT ab"}},
        SplitCase{"ConditionalCommentDropped", "/*!40101 SET NAMES utf8 */; SELECT 1", {"SELECT 1"}},
        SplitCase{"HashStartsNoComment", "SELECT 1 # x", {"SELECT 1 # x"}},
        SplitCase{"LineBreaksAndSpacesCollapsedOutsideLiterals", "CREATE  TABLE\r\n t (\n  id INT\r  )",
                  {"CREATE TABLE t ( id INT )"}},
        SplitCase{"TabsKeptInside", "SELECT\t1 ,  2", {"SELECT\t1 , 2"}},
        // Literal bytes reach the database unchanged: line breaks and runs of spaces included.
        SplitCase{"LiteralBytesUntouched", "INSERT INTO t VALUES ('two  spaces\r\nand\nlines  ')",
                  {"INSERT INTO t VALUES ('two  spaces\r\nand\nlines  ')"}},
        SplitCase{"DoubleQuotedLiteralUntouched", "SELECT \"a  b\n\"", {"SELECT \"a  b\n\""}},
        SplitCase{"UnclosedLiteralTakesTheRest", "SELECT 'open; SELECT 2; SELECT 3",
                  {"SELECT 'open; SELECT 2; SELECT 3"}}),
    [](const auto& info) { return std::string(info.param.name); });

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
  std::string chinese = std::string(99, 'x') + "表";  // the cut may split a character
  EXPECT_EQ(statementDisplay(chinese), std::string(99, 'x') + "\xE8...");

  EXPECT_TRUE(isMySQLDatabase(" MySQL "));
  EXPECT_FALSE(isMySQLDatabase("mariadb"));
  EXPECT_EQ(quoteIdentifier("a`b"), "`a``b`");
}

}  // namespace
}  // namespace vt
