/*
 * Pins down two ways of cutting a script into SQL statements, each driven by its own table of
 * scripts and expected pieces. splitSQLStatements follows quotes and comments, so a semicolon
 * inside a literal cuts nothing, and it squeezes spaces and line breaks outside literals.
 * splitMigrationStatements looks at neither quotes nor trailing comments. The same script can
 * therefore give different pieces in the two tables, and both results are intended.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "db/sql_script.h"

namespace vt::core {

using namespace db;

namespace {

// One row of either table. The name becomes the last part of the test's name, so within a table it
// must be unique and made of letters, digits and underscores only, as GoogleTest requires.
struct SplitCase {
  const char* name;
  std::string script;
  std::vector<std::string> statements;
};

class SplitTest : public ::testing::TestWithParam<SplitCase> {};

// The whole list is compared, so an extra empty piece or a different order fails as well as a
// wrong text.
TEST_P(SplitTest, Statements) { EXPECT_EQ(splitSQLStatements(GetParam().script), GetParam().statements); }

// Comments vanish without leaving a space: "a-- note\nb" gives "ab", while "a -- note\nb" keeps
// the space that stood before the comment. Outside literals a run of spaces and line breaks
// becomes one space, so "TABLE\r\n t" turns into "TABLE t"; a tab inside a statement stays a tab.
INSTANTIATE_TEST_SUITE_P(
    Scripts, SplitTest,
    ::testing::Values(
        SplitCase{"Empty", "", {}}, SplitCase{"CommentsAndBlanksOnly", "-- one\n/* two */\n  \n\t\n", {}},
        SplitCase{"LastStatementWithoutSemicolon", "SELECT 1; SELECT 2", {"SELECT 1", "SELECT 2"}},
        SplitCase{"EmptyStatementsDropped", ";; SELECT 1 ;;", {"SELECT 1"}},
        SplitCase{"SemicolonInsideLiteral", "INSERT INTO t VALUES ('a;b');", {"INSERT INTO t VALUES ('a;b')"}},
        SplitCase{"EscapedQuoteKeepsLiteralOpen", "SELECT 'it\\'s;x'; SELECT 2", {"SELECT 'it\\'s;x'", "SELECT 2"}},
        // An escaped backslash ends with the literal's own closing quote.
        SplitCase{"EscapedBackslashThenClosingQuote", "SELECT 'a\\\\'; SELECT 'b'", {"SELECT 'a\\\\'", "SELECT 'b'"}},
        SplitCase{"DoubledQuoteInsideLiteral", "SELECT 'a''b;c'; SELECT 2", {"SELECT 'a''b;c'", "SELECT 2"}},
        SplitCase{"BackquotesHaveNoEscapes", "SELECT `a\\`; SELECT 2", {"SELECT `a\\`", "SELECT 2"}},
        SplitCase{"CommentMarkersInsideLiteral", "SELECT '-- no /* no */';", {"SELECT '-- no /* no */'"}},
        SplitCase{"QuoteInsideCommentOpensNothing", "SELECT 1 -- it's\n; SELECT 2 /* \" */;", {"SELECT 1", "SELECT 2"}},
        SplitCase{"LineCommentTakesItsLineFeed", "SELECT a-- note\nb", {"SELECT ab"}},
        SplitCase{"SpaceBeforeALineCommentStays", "SELECT a -- note\nb", {"SELECT a b"}},
        SplitCase{"BlockCommentJoinsWords", "SELECT a/* x */b", {"SELECT ab"}},
        SplitCase{"ConditionalCommentDropped", "/*!40101 SET NAMES utf8 */; SELECT 1", {"SELECT 1"}},
        SplitCase{"HashStartsNoComment", "SELECT 1 # x", {"SELECT 1 # x"}},
        SplitCase{"LineBreaksAndSpacesCollapsedOutsideLiterals",
                  "CREATE  TABLE\r\n t (\n  id INT\r  )",
                  {"CREATE TABLE t ( id INT )"}},
        SplitCase{"TabsKeptInside", "SELECT\t1 ,  2", {"SELECT\t1 , 2"}},
        // Literal bytes reach the database unchanged: line breaks and runs of spaces included.
        SplitCase{"LiteralBytesUntouched",
                  "INSERT INTO t VALUES ('two  spaces\r\nand\nlines  ')",
                  {"INSERT INTO t VALUES ('two  spaces\r\nand\nlines  ')"}},
        SplitCase{"DoubleQuotedLiteralUntouched", "SELECT \"a  b\n\"", {"SELECT \"a  b\n\""}},
        SplitCase{
            "UnclosedLiteralTakesTheRest", "SELECT 'open; SELECT 2; SELECT 3", {"SELECT 'open; SELECT 2; SELECT 3"}}),
    [](const auto& info) { return std::string(info.param.name); });

// A separate fixture type, because parameters are instantiated per suite: with SplitTest these
// rows would also run through splitSQLStatements.
class MigrationSplitTest : public ::testing::TestWithParam<SplitCase> {};

TEST_P(MigrationSplitTest, Statements) {
  // For 'a;b' this splitter gives two pieces, cut in the middle of the literal, where the other
  // keeps one.
  EXPECT_EQ(splitMigrationStatements(GetParam().script), GetParam().statements);
}

// Migration files keep their own rule: only whole-line "--" comments are dropped and every ";"
// cuts, quoted or not, with the statement's own line breaks kept.
INSTANTIATE_TEST_SUITE_P(
    MigrationFiles, MigrationSplitTest,
    ::testing::Values(
        SplitCase{"Empty", "  \n\t", {}},
        SplitCase{"WholeLineCommentsDropped", "-- one; two\n  -- indented\nSELECT 1;\n", {"SELECT 1"}},
        SplitCase{"TrailingCommentStays", "SELECT 1 -- note\n; SELECT 2", {"SELECT 1 -- note", "SELECT 2"}},
        SplitCase{"SemicolonInsideLiteralCuts", "INSERT INTO t VALUES ('a;b');", {"INSERT INTO t VALUES ('a", "b')"}},
        SplitCase{"BlankPiecesDropped", ";;\n SELECT 1 ;; ", {"SELECT 1"}},
        SplitCase{
            "LineBreaksInsideAStatementKept", "CREATE TABLE t (\n  id INT\n);", {"CREATE TABLE t (\n  id INT\n)"}},
        SplitCase{"BlockAndHashCommentsStay", "/* a */ SELECT 1 # b", {"/* a */ SELECT 1 # b"}}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace vt::core
