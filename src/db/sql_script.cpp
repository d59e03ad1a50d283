/*
 * Cuts SQL text into single statements, in two ways with different rules. splitSQLStatements walks
 * through the bytes and knows quotes and comments, so a semicolon inside them does not cut.
 * splitMigrationStatements drops whole comment lines and then cuts at every semicolon, also one
 * inside quotes, so migration files must not contain such semicolons. Both leave out empty
 * statements and need no semicolon after the last one.
 */
#include "db/sql_script.h"

namespace vt::db {

namespace {

constexpr std::string_view kWhite = " \t\r\n\f\v";

std::string_view trimWhite(std::string_view s) {
  size_t b = s.find_first_not_of(kWhite);
  if (b == std::string_view::npos) return {};
  // Some byte is not white here, so the search from the back always finds one as well.
  return s.substr(b, s.find_last_not_of(kWhite) - b + 1);
}

// Builds one statement: outside literals line breaks become spaces and spaces never repeat;
// inside literals every byte is kept.
class StatementBuilder {
 public:
  void outer(char c) {
    if (c == '\r' || c == '\n') c = ' ';
    if (c == ' ') {
      // The space is only noted and gets written when another byte follows. Runs of spaces thus
      // shrink to one, "a \n  b" becomes "a b", and none is left at the start or end.
      pendingSpace_ = true;
      return;
    }
    literal(c);
  }
  void literal(char c) {
    if (pendingSpace_ && !text_.empty()) text_ += ' ';
    pendingSpace_ = false;
    text_ += c;
  }
  void finishInto(std::vector<std::string>& out) {
    std::string_view statement = trimWhite(text_);
    if (!statement.empty()) out.emplace_back(statement);
    text_.clear();
    pendingSpace_ = false;
  }

 private:
  std::string text_;
  bool pendingSpace_ = false;
};

}  // namespace

std::vector<std::string> splitSQLStatements(std::string_view script) {
  std::vector<std::string> statements;
  StatementBuilder current;
  bool lineComment = false, blockComment = false;
  // The states are tested in the order block comment, line comment, literal, so a quote inside a
  // comment opens nothing and "--" inside a literal is kept as text.
  char quote = 0;  // the byte that opened the literal we are in, or 0
  for (size_t i = 0; i < script.size(); ++i) {
    char c = script[i];
    bool hasNext = i + 1 < script.size();
    char next = hasNext ? script[i + 1] : 0;
    if (blockComment) {
      if (c == '*' && next == '/') {
        blockComment = false;
        ++i;
      }
    } else if (lineComment) {
      lineComment = c != '\n';
    } else if (quote) {
      current.literal(c);
      // The byte after a backslash is copied unseen, so the quote in 'it\'s' does not end the
      // literal. Backtick names have no such escape. A doubled quote, as in 'it''s', closes the
      // literal and opens it again at once, which keeps both bytes.
      if (c == '\\' && quote != '`' && hasNext) {
        current.literal(next);
        ++i;
      } else if (c == quote) {
        quote = 0;
      }
    } else if (c == '/' && next == '*') {
      blockComment = true;
      ++i;
    } else if (c == '-' && next == '-') {
      lineComment = true;
      ++i;
    } else if (c == '\'' || c == '"' || c == '`') {
      quote = c;
      current.literal(c);
    } else if (c == ';') {
      current.finishInto(statements);
    } else {
      current.outer(c);
    }
  }
  current.finishInto(statements);
  return statements;
}

std::vector<std::string> splitMigrationStatements(std::string_view text) {
  std::string kept;
  for (size_t start = 0; start <= text.size();) {
    size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(start, end - start);
    // Only lines that begin with the dashes are dropped; a comment after SQL on the same line
    // stays in the statement.
    if (!trimWhite(line).starts_with("--")) {
      kept.append(line);
      kept += '\n';
    }
    // For the last line end is the text's size, so start passes it and the loop ends.
    start = end + 1;
  }
  std::vector<std::string> statements;
  std::string_view rest = kept;
  while (!rest.empty()) {
    size_t cut = rest.find(';');
    // Without a further semicolon cut is npos, and substr then takes all that is left.
    std::string_view piece = trimWhite(rest.substr(0, cut));
    if (!piece.empty()) statements.emplace_back(piece);
    if (cut == std::string_view::npos) break;
    rest.remove_prefix(cut + 1);
  }
  return statements;
}

}  // namespace vt::db
