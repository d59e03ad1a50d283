/*
 * Runs the text of a migration file and answers questions about which tables and columns exist.
 * execSchemaSQL splits the text and sends the statements one at a time through a pool made for
 * that call. The count helpers query information_schema and pass the single value through
 * schemaCount, so they do not depend on whether the driver delivers a number or text. A failed
 * query comes back as an error, never as a count of 0.
 */
#include "db/schema_sql.h"

#include <charconv>
#include <cmath>
#include <string>
#include <vector>

#include "db/sql_script.h"
#include "platform/base/ascii.h"
#include "platform/mysql/link_watch.h"

namespace vt::db {

namespace {

// " +42abc" gives 42, while "abc" and a number too large for 64 bits give 0.
int64_t leadingInteger(std::string_view s) {
  while (!s.empty() && isAsciiSpace(s.front())) s.remove_prefix(1);
  // from_chars accepts a minus sign but no plus sign, so a plus is removed by hand.
  if (!s.empty() && s.front() == '+') s.remove_prefix(1);
  int64_t value = 0;
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), value);
  return ec == std::errc() ? value : 0;
}

}  // namespace

Status execSchemaSQL(Database& db, std::string_view text) {
  auto statements = splitMigrationStatements(text);
  // A text without statements succeeds before a pool is even asked for.
  if (statements.empty()) return {};
  auto pool = db.pool();
  if (!pool) return fail("无底层连接");
  // A schema change runs as long as it takes (an index built on a large table), also when an
  // administrator's request starts it: on a connection without the statement bounds, its waits
  // outside the request's bound.
  mysql::DatabaseWaitBound unbounded(std::nullopt);
  std::shared_ptr<mysql::Pool> schemaWork = pool->unboundedAlike({.maxOpen = 1, .maxIdle = 1});
  for (const auto& statement : statements) {
    // Statements are sent singly and nothing is rolled back here: when the third fails, the first
    // two keep their effect.
    if (auto r = schemaWork->exec(statement); !r) return std::unexpected(r.error());
  }
  return {};
}

int64_t schemaCount(const Value& v) {
  switch (v.kind()) {
    case Value::Kind::Int:
      return v.asInt();
    case Value::Kind::Double: {
      double d = std::trunc(v.asDouble());
      // The bound lies just under the largest int64_t, about 9.22e18, because casting a double
      // beyond the range is undefined. 2.9 gives 2 and -2.9 gives -2; infinity and NaN give 0.
      return std::isfinite(d) && std::fabs(d) < 9.2e18 ? static_cast<int64_t>(d) : 0;
    }
    case Value::Kind::String:
      return leadingInteger(v.asString());
    case Value::Kind::Null:
      return 0;
    default:
      return leadingInteger(v.print());
  }
}

Result<int64_t> countTablesNamed(SqlRunner& db, std::string_view table) {
  auto v = db.GetOnePrepared(
      "SELECT COUNT(*) FROM information_schema.tables WHERE table_schema = DATABASE() AND table_name = ?",
      {Value(table)});
  if (!v) return std::unexpected(v.error());
  return schemaCount(*v);
}

// A missing table gives 0 just as a missing column does; callers who must tell them apart need
// countTablesNamed as well.
Result<int64_t> countColumnsNamed(SqlRunner& db, std::string_view table, std::string_view column) {
  auto v = db.GetOnePrepared(
      "SELECT COUNT(*) FROM information_schema.columns WHERE table_schema = DATABASE() AND table_name = ? AND "
      "column_name = ?",
      {Value(table), Value(column)});
  if (!v) return std::unexpected(v.error());
  return schemaCount(*v);
}

Result<int64_t> countTablesNamedIn(SqlRunner& db, std::string_view schema, std::string_view table) {
  auto v = db.GetOnePrepared("SELECT COUNT(*) FROM information_schema.TABLES WHERE TABLE_SCHEMA = ? AND TABLE_NAME = ?",
                             {std::string(schema), std::string(table)});
  if (!v) return std::unexpected(v.error());
  return schemaCount(*v);
}

Result<std::vector<std::string>> listTablesOfSchema(SqlRunner& db, std::string_view schema) {
  // The alias fixes the key that the loop looks up, whatever case the server uses for its own
  // column names.
  auto rows = db.GetAllPrepared("SELECT TABLE_NAME AS name FROM information_schema.TABLES WHERE TABLE_SCHEMA = ?",
                                {std::string(schema)});
  if (!rows) return std::unexpected(rows.error());
  std::vector<std::string> names;
  for (const Row& row : *rows) {
    auto it = row.find("name");
    if (it != row.end() && it->second.isString() && !it->second.asString().empty())
      names.push_back(it->second.asString());
  }
  return names;
}

}  // namespace vt::db
