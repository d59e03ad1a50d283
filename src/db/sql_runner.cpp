/*
 * Implements the public query methods on top of the two virtual calls runQuery and runExec. Reads
 * go through readEach and writes through write, and these two are where access is confirmed and
 * changes are recorded. A statement sent through a read method is still treated as a write when it
 * begins like one. A new method should therefore use one of these two paths rather than call the
 * virtuals directly.
 */
#include "db/sql_runner.h"

#include <string>

#include "db/kept/request_authorization.h"
#include "platform/base/ascii.h"
#include "platform/base/format.h"

namespace vt::db {

namespace {

bool isIdentifierChar(char c) { return isAsciiAlnum(c) || c == '_'; }

// Finds the word in any case, but only as a whole word: "LIMIT 5" counts, while "rate_limit" and
// "limits" do not, because letters, digits and underscores next to it make it part of a name.
bool containsWordLimit(std::string_view sql) {
  constexpr std::string_view kWord = "limit";
  // Adding on the left instead of subtracting on the right keeps the unsigned sizes from wrapping
  // when the text is shorter than the word.
  for (size_t i = 0; i + kWord.size() <= sql.size(); ++i) {
    bool match = true;
    for (size_t j = 0; j < kWord.size() && match; ++j) {
      match = lowerAsciiChar(sql[i + j]) == kWord[j];
    }
    if (!match) continue;
    bool startsWord = i == 0 || !isIdentifierChar(sql[i - 1]);
    bool endsWord = i + kWord.size() == sql.size() || !isIdentifierChar(sql[i + kWord.size()]);
    if (startsWord && endsWord) return true;
  }
  return false;
}

std::string_view trimSpace(std::string_view s) {
  while (!s.empty() && isAsciiSpace(s.front())) s.remove_prefix(1);
  while (!s.empty() && isAsciiSpace(s.back())) s.remove_suffix(1);
  return s;
}

// Reads are not parsed: only a statement that begins like a write is.
bool beginsLikeWrite(std::string_view sql) {
  sql = trimSpace(sql);
  for (std::string_view verb : {"insert", "update", "delete", "replace", "truncate"}) {
    // Only the first characters are compared, so a write that starts with a comment or a WITH
    // clause is taken for a read and records no change. Such statements belong in the write
    // methods.
    if (sql.size() >= verb.size() && lowerAscii(sql.substr(0, verb.size())) == verb) return true;
  }
  return false;
}

}  // namespace

Result<mysql::ExecResult> SqlRunner::write(std::string_view sql, const SqlArgs& args, const WriteNote& note) {
  // Checked before the statement is sent, so a refusal leaves the database untouched.
  if (Status allowed = confirmKeptAccess(*this); !allowed) return std::unexpected(allowed.error());
  auto r = runExec(sql, args);
  // A failed statement records nothing. The counts come from the result, so this can only follow
  // the run.
  if (r) recordChanges(changesOfWrite(sql, note, r->affectedRows, r->lastInsertId));
  return r;
}

Result<std::vector<std::string>> SqlRunner::readEach(std::string_view sql, const SqlArgs& args,
                                                     const mysql::RowSink& onRow) {
  const bool writes = beginsLikeWrite(sql);
  if (writes) {
    if (Status allowed = confirmKeptAccess(*this); !allowed) return std::unexpected(allowed.error());
  }
  auto r = runQuery(sql, args, onRow);
  // A read method has no note from its caller and no affected row count, so the change is worked
  // out from the statement text alone.
  if (r && writes) recordChanges(changesOfStatement(sql, {}));
  return r;
}

Result<mysql::ResultSet> SqlRunner::read(std::string_view sql, const SqlArgs& args) {
  mysql::ResultSet out;
  // The sink fills the rows of out while the result is read; the column names arrive as the return
  // value and are added afterwards.
  auto columns = readEach(sql, args, mysql::rowsInto(out));
  if (!columns) return std::unexpected(columns.error());
  out.columns = std::move(*columns);
  return out;
}

Status SqlRunner::EachRowPrepared(std::string_view sql, const SqlArgs& args,
                                  const std::function<void(std::vector<Value>& cells)>& onRow) {
  auto columns =
      readEach(sql, args, [&onRow](const std::vector<std::string>&, std::vector<Value>& cells) { onRow(cells); });
  if (!columns) return std::unexpected(columns.error());
  return {};
}

std::string withLimitOne(std::string_view sql) {
  std::string out(trimSpace(sql));
  // "SELECT id FROM t " becomes "SELECT id FROM t LIMIT 1". A text that already has the word is
  // only trimmed, so it may return several rows, of which GetRowPrepared keeps the first.
  if (!containsWordLimit(out)) out += " LIMIT 1";
  return out;
}

Result<std::vector<Row>> SqlRunner::GetAllPrepared(std::string_view sql, const SqlArgs& args) {
  auto rs = read(sql, args);
  if (!rs) return std::unexpected(rs.error());
  return std::move(rs->rows);
}

Result<std::optional<Row>> SqlRunner::GetRowPrepared(std::string_view sql, const SqlArgs& args) {
  auto rows = GetAllPrepared(withLimitOne(sql), args);
  if (!rows) return std::unexpected(rows.error());
  if (rows->empty()) return std::optional<Row>();
  return std::optional<Row>(std::move(rows->front()));
}

Result<Value> SqlRunner::GetOnePrepared(std::string_view sql, const SqlArgs& args) {
  auto rs = read(sql, args);
  if (!rs) return std::unexpected(rs.error());
  if (rs->rows.empty()) return Value();
  // Checked after the empty case, so a query for two columns fails only when it finds a row;
  // without rows it gives null.
  if (rs->columns.size() != 1) {
    return fail(strf("sql: expected %zu destination arguments in Scan, not 1", rs->columns.size()));
  }
  return rs->rows.front()[rs->columns.front()];
}

Result<int64_t> SqlRunner::InsertPrepared(std::string_view sql, const SqlArgs& args, const WriteNote& note) {
  auto r = write(sql, args, note);
  if (!r) return std::unexpected(r.error());
  return r->lastInsertId;
}

Result<int64_t> SqlRunner::UpdatePrepared(std::string_view sql, const SqlArgs& args, const WriteNote& note) {
  auto r = write(sql, args, note);
  if (!r) return std::unexpected(r.error());
  return r->affectedRows;
}

// A delete differs from an update only in its text: both return the affected rows and record their
// changes in write.
Result<int64_t> SqlRunner::DeletePrepared(std::string_view sql, const SqlArgs& args, const WriteNote& note) {
  return UpdatePrepared(sql, args, note);
}

}  // namespace vt::db
