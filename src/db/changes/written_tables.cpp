/*
 * Finds the tables a SQL statement writes without a full parser: the text is cut into tokens, the
 * first word picks the kind of statement, and table names are collected from the part that can
 * name a target. A statement it cannot place is reported as Unknown, which callers widen to every
 * group. Joined tables that are merely read may be listed too, which errs in the same direction.
 */
#include "db/changes/written_tables.h"

#include "platform/base/ascii.h"

namespace vt::db {

namespace {

struct Token {
  enum class Type { Word, Open, Close, Other } type;
  std::string text;  // lower-cased words (a backtick name without its backticks)
};

// Starts on the opening quote and returns the index after the closing one, or the end of the text
// when none follows. A doubled quote stays inside, as in 'it''s'; a backslash escapes except
// between backticks.
size_t skipQuoted(std::string_view s, size_t i) {
  const char quote = s[i];
  for (++i; i < s.size(); ++i) {
    if (s[i] == '\\' && quote != '`') {
      ++i;
    } else if (s[i] == quote) {
      if (i + 1 < s.size() && s[i + 1] == quote) {
        ++i;
      } else {
        return i + 1;
      }
    }
  }
  return s.size();
}

// Bytes from 0x80 up count as word characters, so a UTF-8 name stays in one piece.
bool isWordChar(char c) { return isAsciiAlnum(c) || c == '_' || c == '$' || static_cast<unsigned char>(c) >= 0x80; }

std::vector<Token> tokenize(std::string_view s) {
  std::vector<Token> out;
  for (size_t i = 0; i < s.size();) {
    const char c = s[i];
    if (isAsciiSpace(c)) {
      ++i;
    } else if (c == '/' && i + 1 < s.size() && s[i + 1] == '*') {
      size_t end = s.find("*/", i + 2);
      i = end == std::string_view::npos ? s.size() : end + 2;
    } else if (c == '#' || (c == '-' && i + 1 < s.size() && s[i + 1] == '-')) {
      size_t end = s.find('\n', i);
      i = end == std::string_view::npos ? s.size() : end + 1;
    } else if (c == '\'' || c == '"') {
      i = skipQuoted(s, i);
      // The literal's text is left out, so a value such as 'vt_items' or 'where' cannot pass for a
      // table name or a stop word.
      out.push_back({Token::Type::Other, ""});
    } else if (c == '`') {
      size_t end = skipQuoted(s, i);
      // For `vt_a` starting at 0, end is 6 and the name is the 4 characters from index 1.
      std::string name(s.substr(i + 1, end > i + 1 ? end - i - 2 : 0));
      out.push_back({Token::Type::Word, lowerAscii(name)});
      i = end;
    } else if (isWordChar(c)) {
      size_t end = i;
      while (end < s.size() && isWordChar(s[end])) ++end;
      out.push_back({Token::Type::Word, lowerAscii(s.substr(i, end - i))});
      i = end;
    } else {
      out.push_back({c == '('   ? Token::Type::Open
                     : c == ')' ? Token::Type::Close
                                : Token::Type::Other,
                     std::string(1, c)});
      ++i;
    }
  }
  return out;
}

bool isTableName(std::string_view word) { return word.starts_with("vt_"); }

// The vt_ names at parenthesis depth 0 from `from` up to the first of the stop words.
std::vector<std::string> namesUntil(const std::vector<Token>& tokens, size_t from,
                                    std::initializer_list<std::string_view> stops) {
  std::vector<std::string> names;
  int depth = 0;
  for (size_t i = from; i < tokens.size(); ++i) {
    const Token& t = tokens[i];
    // Names inside parentheses are skipped, so a subquery's tables are not taken for targets. The
    // same name may be listed twice, which does no harm once the names become group bits.
    if (t.type == Token::Type::Open) {
      ++depth;
    } else if (t.type == Token::Type::Close) {
      --depth;
    } else if (depth == 0 && t.type == Token::Type::Word) {
      for (std::string_view stop : stops) {
        if (t.text == stop) return names;
      }
      if (isTableName(t.text)) names.push_back(t.text);
    }
  }
  return names;
}

WrittenTables tables(std::vector<std::string> names) {
  // Finding no name must not read as writing nothing, so it becomes Unknown.
  if (names.empty()) return {.kind = WrittenTables::Kind::Unknown};
  return {.kind = WrittenTables::Kind::Tables, .tables = std::move(names)};
}

}  // namespace

WrittenTables writtenTables(std::string_view sql) {
  const std::vector<Token> tokens = tokenize(sql);
  if (tokens.empty()) return {};
  if (tokens[0].type != Token::Type::Word) return {.kind = WrittenTables::Kind::Unknown};
  const std::string& verb = tokens[0].text;
  for (std::string_view none : {"select", "show", "set", "start", "begin", "commit", "rollback", "savepoint", "release",
                                "do", "create", "explain", "describe", "desc", "use", "analyze", "xa"}) {
    if (verb == none) return {};
  }
  if (verb == "insert" || verb == "replace") {
    // The one name after INTO (or after the modifiers when INTO is left out).
    for (size_t i = 1; i < tokens.size(); ++i) {
      const Token& t = tokens[i];
      if (t.type != Token::Type::Word) break;
      if (t.text == "into" || t.text == "ignore" || t.text == "low_priority" || t.text == "delayed" ||
          t.text == "high_priority") {
        continue;
      }
      // A schema-qualified name: the part after the dot.
      const bool qualified =
          i + 2 < tokens.size() && tokens[i + 1].text == "." && tokens[i + 2].type == Token::Type::Word;
      // For "insert into site.vt_items" this picks vt_items. The name is passed on without the vt_
      // test, so any other table is left for changeGroupOfTable to judge.
      WrittenTables out = tables({qualified ? tokens[i + 2].text : t.text});
      out.insert = true;
      return out;
    }
    return {.kind = WrittenTables::Kind::Unknown};
  }
  if (verb == "update") return tables(namesUntil(tokens, 1, {"set"}));
  if (verb == "delete") return tables(namesUntil(tokens, 1, {"where", "order", "limit"}));
  if (verb == "truncate" || verb == "drop" || verb == "alter" || verb == "rename") {
    WrittenTables out = tables(namesUntil(tokens, 1, {}));
    // Keeps the statement from being dismissed in changesOfWrite when it reports no affected rows.
    out.schema = true;
    return out;
  }
  // Verbs not handled above, such as "call" or "with", end here, since their first word does not
  // tell what they write.
  return {.kind = WrittenTables::Kind::Unknown};
}

}  // namespace vt::db
