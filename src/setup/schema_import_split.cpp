/*
 * Puts SQL statements that are already split into import order and picks table names out of them.
 * All of it is text matching on an ASCII-lowered copy, with no SQL parser behind it. Lowering
 * keeps the length, so an offset found in the copy is used on the original, which preserves the
 * case of the name.
 */
#include <algorithm>

#include "platform/base/ascii.h"
#include "setup/schema_import.h"

namespace vt::setup {

namespace {

constexpr std::string_view kWhite = " \t\r\n\f\v";

std::string_view trimChars(std::string_view s, std::string_view chars) {
  size_t b = s.find_first_not_of(chars);
  if (b == std::string_view::npos) return {};
  return s.substr(b, s.find_last_not_of(chars) - b + 1);
}

constexpr std::string_view kQuotes = "`'\"";

}  // namespace

// Only the opening words count, separated by single spaces and with nothing before them. A
// statement with leading white space or a leading comment is therefore Other and runs in step 2.
StatementKind classifyStatement(std::string_view statement) {
  std::string lower = lowerAscii(statement);
  if (lower.starts_with("create table")) return StatementKind::CreateTable;
  if (lower.starts_with("create index") || lower.starts_with("create unique index")) return StatementKind::CreateIndex;
  if (lower.starts_with("insert")) return StatementKind::Insert;
  return StatementKind::Other;
}

int importStep(StatementKind kind) {
  switch (kind) {
    case StatementKind::CreateTable:
      return 0;
    case StatementKind::CreateIndex:
      return 1;
    case StatementKind::Other:
      return 2;
    case StatementKind::Insert:
      return 3;
  }
  return 2;
}

// Stability is what keeps script order inside a step: insert A, index B, table C, table D comes
// out as C, D, B, A.
std::vector<std::string> importOrder(std::vector<std::string> statements) {
  std::stable_sort(statements.begin(), statements.end(), [](const std::string& a, const std::string& b) {
    return importStep(classifyStatement(a)) < importStep(classifyStatement(b));
  });
  return statements;
}

std::string extractTableNameFromCreateTable(std::string_view statement) {
  std::string lower = lowerAscii(statement);
  size_t at = lower.find("table");
  if (at == std::string::npos) return {};
  // Skips the 5 letters of "table"; the 13 below is the length of "if not exists".
  std::string_view rest = trimChars(statement.substr(at + 5), kWhite);
  if (lowerAscii(rest.substr(0, 13)) == "if not exists") rest = trimChars(rest.substr(13), kWhite);
  if (rest.starts_with('`')) {
    size_t close = rest.find('`', 1);
    return close == std::string_view::npos ? std::string() : std::string(rest.substr(1, close - 1));
  }
  // A line break is not a stop character here: "t\n(id INT)" is cut at the parenthesis and the
  // trim removes the break, leaving "t".
  size_t end = rest.find_first_of(" (");
  return std::string(trimChars(trimChars(rest.substr(0, end), kWhite), kQuotes));
}

std::string extractTableNameFromIndex(std::string_view statement) {
  std::string lower = lowerAscii(statement);
  size_t at = lower.find(" on ");
  if (at == std::string::npos) return {};
  std::string_view rest = trimChars(statement.substr(at + 4), kWhite);
  // Strips each quote character from both ends in turn. For "ON `vt_a` (c)" this leaves "vt_a`
  // (c)"; the cut at white space gives "vt_a`", and the last trim removes the closing quote.
  for (char q : kQuotes) rest = trimChars(rest, std::string_view(&q, 1));
  size_t b = rest.find_first_not_of(kWhite);
  if (b == std::string_view::npos) return {};
  size_t e = rest.find_first_of(kWhite, b);
  return std::string(trimChars(rest.substr(b, e == std::string_view::npos ? e : e - b), kQuotes));
}

std::string statementDisplay(std::string_view statement) {
  if (statement.size() <= 100) return std::string(statement);
  return std::string(statement.substr(0, 100)) + "...";
}

bool isMySQLDatabase(std::string_view type) { return lowerAsciiTrimmed(type) == "mysql"; }

std::string quoteIdentifier(std::string_view name) {
  // a`b becomes `a``b`; a lone backquote inside would end the identifier early.
  std::string out = "`";
  for (char c : name) {
    if (c == '`') out += '`';
    out += c;
  }
  return out + "`";
}

}  // namespace vt::setup
