/*
 * Gives tests a database in its just-imported state, running the install script only when it must.
 * The first call imports the script and keeps a snapshot in process-wide state: the configuration,
 * the script's INSERT statements, a digest of the structure and the auto-increment counters. Later
 * calls compare the live database with that snapshot and either put the rows back or, if that
 * cannot be done, import again.
 */
#include "support/installed_schema.h"

#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/base/ascii.h"
#include "platform/mysql/connection.h"
#include "support/schema_loader.h"
#include "support/test_db.h"

namespace vt::test {

using namespace vt::db;

namespace {

// One digest of everything the import creates besides rows; a test that leaves the structure
// changed makes it differ.
constexpr const char* kStructureSQL =
    "SELECT CONCAT_WS('/', "
    "(SELECT MD5(GROUP_CONCAT(CONCAT_WS(':', table_name, table_type, engine, table_collation) ORDER BY table_name)) "
    " FROM information_schema.tables WHERE table_schema = DATABASE()), "
    "(SELECT MD5(GROUP_CONCAT(CONCAT_WS(':', table_name, column_name, column_type, is_nullable, "
    "   IFNULL(column_default, '-'), extra, IFNULL(collation_name, '-')) ORDER BY table_name, ordinal_position)) "
    " FROM information_schema.columns WHERE table_schema = DATABASE()), "
    "(SELECT MD5(GROUP_CONCAT(CONCAT_WS(':', table_name, index_name, non_unique, seq_in_index, column_name) "
    "   ORDER BY table_name, index_name, seq_in_index)) FROM information_schema.statistics "
    " WHERE table_schema = DATABASE()), "
    "(SELECT COUNT(*) FROM information_schema.triggers WHERE trigger_schema = DATABASE()), "
    "(SELECT COUNT(*) FROM information_schema.routines WHERE routine_schema = DATABASE())) AS digest";

// Base tables with their auto-increment counter as text ("" for tables without one).
using Counters = std::map<std::string, std::string>;

struct Imported {
  DatabaseConfig config;
  std::vector<std::string> rowInserts;  // the script's own INSERT statements, in script order
  std::string structure;
  Counters counters;
};

// Empty until an import has succeeded from start to end.
std::optional<Imported>& imported() {
  static std::optional<Imported> state;
  return state;
}

std::string binaryName() {
  std::error_code ec;
  std::string name = std::filesystem::read_symlink("/proc/self/exe", ec).filename().string();
  return name.empty() ? "tests" : name;
}

// Foreign key checks are off so that tables can be emptied and refilled in any order. The large
// group_concat_max_len keeps the lists behind the digest from being cut short, which would hide
// changes past the cut.
Result<std::unique_ptr<mysql::Connection>> openSession(const DatabaseConfig& config) {
  auto conn = mysql::Connection::open(connectOptions(config));
  if (!conn) return std::unexpected(conn.error());
  // A lock still held by an earlier test's connection fails the reset instead of hanging it.
  for (const char* sql : {"SET SESSION lock_wait_timeout = 20", "SET SESSION foreign_key_checks = 0",
                          "SET SESSION group_concat_max_len = 16777216"}) {
    if (auto r = (*conn)->exec(sql, {}); !r) return fail(std::string(sql) + ": " + r.error().message);
  }
  return conn;
}

// Tables, columns and indexes enter the digest as hashes, triggers and routines as counts.
// Auto-increment counters are left out, so inserting rows alone does not look like a changed
// structure.
Result<std::string> structureOf(mysql::Connection& conn) {
  auto rs = conn.query(kStructureSQL, {});
  if (!rs) return std::unexpected(rs.error());
  if (rs->rows.empty()) return fail("schema digest: no row");
  return rs->rows.front().at("digest").print();
}

Result<Counters> countersOf(mysql::Connection& conn) {
  auto rs = conn.query(
      "SELECT table_name AS name, auto_increment AS next_id FROM information_schema.tables "
      "WHERE table_schema = DATABASE() AND table_type = 'BASE TABLE'",
      {});
  if (!rs) return std::unexpected(rs.error());
  Counters out;
  for (const Row& row : rs->rows) {
    const Value& next = row.at("next_id");
    out[row.at("name").print()] = next.isNull() ? "" : next.print();
  }
  return out;
}

// Tables holding at least one row, found in one round trip.
Result<std::vector<std::string>> tablesWithRows(mysql::Connection& conn, const Counters& tables) {
  // Builds one SELECT per table, each yielding the table's name if it has a row and nothing if it
  // is empty. The parentheses tie each LIMIT 1 to its own SELECT rather than to the whole union.
  std::string sql;
  for (const auto& [table, counter] : tables) {
    if (!sql.empty()) sql += " UNION ALL ";
    sql += "(SELECT '" + table + "' AS name FROM `" + table + "` LIMIT 1)";
  }
  std::vector<std::string> out;
  if (sql.empty()) return out;
  auto rs = conn.query(sql, {});
  if (!rs) return std::unexpected(rs.error());
  for (const Row& row : rs->rows) out.push_back(row.at("name").print());
  return out;
}

// The snapshot is published as the last step, so a failure at any earlier point leaves imported()
// as it was.
Status importScript() {
  auto statements = installSchemaStatements();
  if (!statements) return std::unexpected(statements.error());
  auto config = freshDatabase(binaryName());
  if (!config) return std::unexpected(config.error());
  auto conn = openSession(*config);
  if (!conn) return std::unexpected(conn.error());
  Imported state{.config = *config};
  for (const std::string& sql : *statements) {
    if (auto r = (*conn)->exec(sql, {}); !r) return fail(sql.substr(0, 80) + ": " + r.error().message);
    // Only statements whose first six letters are INSERT, in either case, are kept for replay by
    // resetRows.
    if (equalFoldAscii(std::string_view(sql).substr(0, 6), "INSERT")) state.rowInserts.push_back(sql);
  }
  auto structure = structureOf(**conn);
  if (!structure) return std::unexpected(structure.error());
  // Read after the script's own inserts, so the baseline includes the ids those rows took.
  auto counters = countersOf(**conn);
  if (!counters) return std::unexpected(counters.error());
  state.structure = *structure;
  state.counters = *counters;
  imported() = std::move(state);
  return {};
}

// Brings the rows back; false when the structure changed and only a new import helps.
Result<bool> resetRows(const Imported& state) {
  auto conn = openSession(state.config);
  if (!conn) return std::unexpected(conn.error());
  auto structure = structureOf(**conn);
  if (!structure) return std::unexpected(structure.error());
  // This check comes before any row is touched. Equal digests also mean the same table names,
  // which the at() lookups below depend on, since at() throws on an unknown key.
  if (*structure != state.structure) return false;
  auto counters = countersOf(**conn);
  if (!counters) return std::unexpected(counters.error());
  auto filled = tablesWithRows(**conn, *counters);
  if (!filled) return std::unexpected(filled.error());
  // DELETE is far cheaper than TRUNCATE on a small table, but TRUNCATE alone restarts the ids.
  std::vector<std::string> statements;
  // A table whose counter was 5 after the import and is 8 now is truncated, even if it is empty
  // again. One still at 5, or without a counter, is left to the next loop, which deletes its rows
  // if it has some.
  for (const auto& [table, counter] : *counters) {
    if (counter != state.counters.at(table)) statements.push_back("TRUNCATE TABLE `" + table + "`");
  }
  for (const std::string& table : *filled) {
    if ((*counters)[table] == state.counters.at(table)) statements.push_back("DELETE FROM `" + table + "`");
  }
  // The script's rows go in last, once the tables are empty, or they would collide with rows still
  // there.
  statements.insert(statements.end(), state.rowInserts.begin(), state.rowInserts.end());
  for (const std::string& sql : statements) {
    if (auto r = (*conn)->exec(sql, {}); !r) return fail(sql.substr(0, 80) + ": " + r.error().message);
  }
  return true;
}

}  // namespace

// A reset that fails is treated like a changed structure: the snapshot is dropped and the script
// imported again, so callers see only errors of the import. Dropping it first means a failed
// import leaves no stale snapshot for the next call.
Result<DatabaseConfig> installedSchema() {
  if (imported()) {
    auto reset = resetRows(*imported());
    if (reset && *reset) return imported()->config;
    imported().reset();
  }
  if (auto st = importScript(); !st) return std::unexpected(st.error());
  return imported()->config;
}

}  // namespace vt::test
