/*
 * Loads the database schema from the SQL script and drops or looks up tables for the installer.
 * initDatabaseWithRecords has the script split and ordered by plannedStatements, then passes the
 * statements one by one to runPlanned until one fails, collecting readable record lines on the
 * way. The statements share one leased connection because FOREIGN_KEY_CHECKS is a session setting.
 * MySQL commits table changes at once, so an import that stops midway leaves the earlier ones in
 * place.
 */
#include "setup/schema_import.h"

#include "db/convert.h"
#include "db/schema_sql.h"
#include "platform/base/ascii.h"
#include "platform/base/format.h"
#include "platform/base/log.h"
#include "platform/base/utf8.h"
#include "platform/base/whole_file.h"
#include "setup/install_files.h"

namespace vt::setup {

using namespace vt::db;

namespace {

// The kind is kept beside the text so that runPlanned can choose its error handling without
// classifying again.
struct Planned {
  std::string sql;
  StatementKind kind;
};

// The script's statements: tables first, then indexes, then everything else, inserts last, each
// group in script order.
Result<std::vector<Planned>> plannedStatements(std::string_view path) {
  logLine("========== 开始读取SQL文件 ==========");
  logf("SQL文件路径: %s", std::string(path).c_str());
  std::string file(path);
  auto script = readWholeFile(file);
  if (!script) {
    // A missing file and an unreadable one get different messages, since the operator has to act
    // differently.
    if (installFileMissing(file)) {
      logf("SQL file not found: %s", file.c_str());
      return fail(strf("SQL file not found (%s)", file.c_str()));
    }
    logf("Failed to read SQL file: %s", script.error().message.c_str());
    return fail(script.error().within("failed to read SQL script (" + file + ")"));
  }
  logf("SQL文件读取成功，文件大小: %zu 字节", script->size());
  logf("SQL内容长度: %zu 字符", script->size());
  std::vector<std::string> statements = splitSQLStatements(*script);
  logf("SQL文件分割完成，共识别到 %zu 条SQL语句", statements.size());
  // Treated as a failure; otherwise an empty script would pass for a successful import that
  // created no tables.
  if (statements.empty()) {
    logLine("Warning: no SQL statements found");
    return fail(strf("SQL file is empty or invalid (%s)", file.c_str()));
  }

  // importStep must return 0 to 3: tables, indexes, everything else, inserts, as the log line
  // below reads them.
  size_t counts[4] = {};  // by import step
  for (size_t i = 0; i < statements.size(); ++i) {
    StatementKind kind = classifyStatement(statements[i]);
    if (kind == StatementKind::CreateTable) {
      std::string name = extractTableNameFromCreateTable(statements[i]);
      // This number is the place in the script, whereas runPlanned numbers statements after
      // reordering, so the two can differ for the same table.
      if (!name.empty()) logf("识别到CREATE TABLE语句 [%zu]: %s", i + 1, name.c_str());
    }
    ++counts[importStep(kind)];
  }
  logf("MySQL SQL语句排序完成: CREATE TABLE=%zu, CREATE INDEX=%zu, 其他=%zu, INSERT=%zu", counts[0], counts[1],
       counts[2], counts[3]);
  std::vector<Planned> ordered;
  for (std::string& statement : importOrder(std::move(statements))) {
    // Classified anew because importOrder has moved the statements and earlier positions no longer
    // apply. It must happen before the text is moved away on the next line.
    StatementKind kind = classifyStatement(statement);
    ordered.push_back({std::move(statement), kind});
  }
  return ordered;
}

// The log gets the full SQL, while the records and the returned error carry the display form.
void logFailureBlock(size_t n, const std::string& error, const std::string& sql) {
  logf("========== SQL statement [%zu] failed ==========", n);
  logf("Error: %s", error.c_str());
  logf("SQL: %s", sql.c_str());
}

// One statement on the held connection; appends its record lines and fails when the import must stop.
Status runPlanned(Database& db, mysql::Connection& conn, std::string_view schema, size_t n, const Planned& s,
                  std::vector<std::string>& records) {
  std::string display = statementDisplay(s.sql);
  // Stays empty for other kinds and for names that cannot be extracted; such statements skip the
  // drop and the verification.
  std::string table = s.kind == StatementKind::CreateTable   ? extractTableNameFromCreateTable(s.sql)
                      : s.kind == StatementKind::CreateIndex ? extractTableNameFromIndex(s.sql)
                                                             : std::string();
  // An existing table is dropped with its rows so that the script's definition takes effect.
  // Callers therefore have to rule out a schema worth keeping beforehand, which is what
  // rejectIfSiteHasUsers checks.
  if (s.kind == StatementKind::CreateTable && !table.empty()) {
    auto exists = mysqlTableExists(db, schema, table);
    // A failed look-up is logged and the CREATE is still tried; its own result then decides.
    if (!exists) logf("Table %s existence check failed: %s", table.c_str(), exists.error().message.c_str());
    if (exists && *exists) {
      logf("Table %s already exists, dropping...", table.c_str());
      if (auto dropped = conn.exec("DROP TABLE IF EXISTS " + quoteIdentifier(table), {})) {
        records.push_back(strf("[%zu] ✓ Dropped table: %s", n, table.c_str()));
        logf("Dropped table: %s", table.c_str());
      } else {
        // A failed drop is recorded but does not end the import by itself.
        records.push_back(
            strf("[%zu] ⚠ Drop table failed: %s (error: %s)", n, table.c_str(), dropped.error().message.c_str()));
        logf("Failed to drop table %s: %s", table.c_str(), dropped.error().message.c_str());
      }
    }
  }

  logf("开始执行SQL语句 [%zu]...", n);
  auto ran = conn.exec(s.sql, {});
  if (ran) {
    if (s.kind == StatementKind::CreateTable && !table.empty()) {
      std::string line = strf("[%zu] ✓ OK: CREATE TABLE %s", n, table.c_str());
      records.push_back(line);
      logf("SQL record: %s", line.c_str());
      // Looks the table up again instead of relying on the CREATE's success, because later indexes
      // and inserts depend on it.
      auto exists = mysqlTableExists(db, schema, table);
      if (!exists || !*exists) {
        // Separates a look-up that worked but found no table, shown as "<nil>", from one that
        // failed.
        std::string err = exists ? std::string("<nil>") : exists.error().message;
        logf("Table %s verification failed: %s", table.c_str(), err.c_str());
        records.push_back(strf("[%zu] ✗ Verification failed: table %s not found after create (error: %s)", n,
                               table.c_str(), err.c_str()));
        return fail(strf("table %s verification failed [%zu]\nSQL: %s\nError: %s", table.c_str(), n, display.c_str(),
                         err.c_str()));
      }
      logf("Table %s created and verified", table.c_str());
    } else if (s.kind == StatementKind::CreateIndex && !table.empty()) {
      records.push_back(strf("[%zu] ✓ OK: CREATE INDEX ON %s", n, table.c_str()));
    } else {
      records.push_back(strf("[%zu] ✓ OK: %s", n, display.c_str()));
    }
    return {};
  }

  const std::string& error = ran.error().message;
  const DbCondition condition = ran.error().condition;
  // Something already present counts as done, be it an index or a row with the same key, so
  // repeating such a statement does not stop the import.
  if (condition == DbCondition::AlreadyExists || condition == DbCondition::DuplicateKey) {
    records.push_back(
        strf(s.kind == StatementKind::CreateIndex ? "[%zu] ✓ Index already exists: %s" : "[%zu] ✓ Already exists: %s",
             n, display.c_str()));
    return {};
  }
  // Records the failure in display form and returns the given reason as the error that ends the
  // import.
  auto stop = [&](const std::string& reason) -> Status {
    records.push_back(strf("[%zu] ✗ Failed: %s (error: %s)", n, display.c_str(), error.c_str()));
    return fail(reason);
  };
  if (s.kind == StatementKind::CreateTable) {
    logFailureBlock(n, error, s.sql);
    return stop(strf("create table failed [%zu]: %s\nSQL: %s", n, error.c_str(), display.c_str()));
  }
  if (s.kind != StatementKind::CreateIndex) {
    // Can occur when switching off the foreign key checks failed, which only logs a warning. It
    // gets its own message because the remedy lies in the referenced tables.
    if (lowerAscii(s.sql).starts_with("insert") && condition == DbCondition::ForeignKey) {
      logf("Warning: INSERT [%zu] foreign key failed: %s", n, error.c_str());
      logf("SQL: %s", s.sql.c_str());
      records.push_back(strf("[%zu] ✗ Failed (foreign key): %s (error: %s)", n, display.c_str(), error.c_str()));
      return fail(
          strf("INSERT failed (foreign key) [%zu]: %s\nSQL: %s\nEnsure referenced tables and indexes are "
               "created first",
               n, error.c_str(), display.c_str()));
    }
    logFailureBlock(n, error, s.sql);
    return stop(strf("SQL execution failed [%zu]: %s\nSQL: %s", n, error.c_str(), display.c_str()));
  }
  logf("Warning: CREATE INDEX [%zu] failed: %s", n, error.c_str());
  logf("SQL: %s", s.sql.c_str());
  // An index that fails on a foreign key is noted and the import goes on; other index errors stop
  // it.
  if (condition == DbCondition::ForeignKey) {
    records.push_back(
        strf("[%zu] ⚠ Index creation failed (foreign key): %s (error: %s)", n, display.c_str(), error.c_str()));
    return {};
  }
  return stop(strf("create index failed [%zu]: %s\nSQL: %s", n, error.c_str(), display.c_str()));
}

}  // namespace

ImportOutcome initDatabaseWithRecords(Database& db, std::string_view type, std::string_view schema) {
  ImportOutcome outcome;
  if (!isMySQLDatabase(type)) {
    outcome.status =
        fail(strf("unsupported database type: %s, this system only supports MySQL", std::string(type).c_str()));
    return outcome;
  }
  // The script is read and ordered before a connection is leased, so a bad script leaves the
  // database untouched.
  auto ordered = plannedStatements(kSchemaScriptPath);
  if (!ordered) {
    outcome.status = std::unexpected(ordered.error());
    return outcome;
  }
  outcome.ranStatements = true;

  auto lease = db.pool()->acquire();
  if (!lease) {
    outcome.status = std::unexpected(lease.error());
    return outcome;
  }
  // Valid only as long as lease lives, so lease must stay in scope to the end of the function.
  mysql::Connection& conn = **lease;
  // Tables are created in script order, not in order of reference, so one may refer to a table
  // that comes later. A failure here is logged and the import still runs.
  if (auto off = conn.exec("SET FOREIGN_KEY_CHECKS=0", {}); !off) {
    logf("Warning: SET FOREIGN_KEY_CHECKS=0 failed: %s", off.error().message.c_str());
  } else {
    logLine("MySQL foreign key checks disabled for import");
  }
  // Stops at the first failed status. Numbers passed on start at 1 and count the ordered list.
  for (size_t i = 0; i < ordered->size() && outcome.status; ++i) {
    outcome.status = runPlanned(db, conn, schema, i + 1, (*ordered)[i], outcome.records);
  }
  if (outcome.status) {
    logLine("========== SQL执行完成 ==========");
    logLine("数据库类型: MySQL");
    logf("SQL执行记录总数: %zu", outcome.records.size());
  }
  // Runs after a failed import too, because the setting belongs to the session and would otherwise
  // stay with the connection.
  if (auto on = conn.exec("SET FOREIGN_KEY_CHECKS=1", {}); !on) {
    logf("Warning: SET FOREIGN_KEY_CHECKS=1 failed: %s", on.error().message.c_str());
  }
  return outcome;
}

Status dropAllMySQLTables(Database& db, std::string_view schema, std::string_view prefix) {
  // A blank schema name is refused before anything is listed or dropped.
  if (utf8::trimSpace(schema).empty()) return fail("database name is empty");
  auto tables = listTablesOfSchema(db, schema);
  if (!tables) return fail(tables.error().within("failed to list tables"));
  // Filtered here rather than with LIKE, where "_" would be a wildcard: the prefix matches byte for byte.
  std::vector<std::string> names;
  for (std::string& name : *tables) {
    // With the prefix "vt_", "vt_users" is taken and "vtausers" is not. An empty prefix matches
    // every table of the schema.
    if (name.starts_with(prefix)) names.push_back(std::move(name));
  }
  // Nothing to drop is a success and needs no connection.
  if (names.empty()) return {};

  auto lease = db.pool()->acquire();
  if (!lease) return fail(lease.error().within("failed to list tables"));
  mysql::Connection& conn = **lease;
  // Lets tables go in listing order even when others still refer to them.
  if (auto off = conn.exec("SET FOREIGN_KEY_CHECKS=0", {}); !off) {
    logf("[install] warning: SET FOREIGN_KEY_CHECKS=0 failed: %s", off.error().message.c_str());
  }
  for (const std::string& name : names) {
    if (auto dropped = conn.exec("DROP TABLE IF EXISTS " + quoteIdentifier(name), {}); !dropped) {
      logf("[install] failed to drop table %s: %s", name.c_str(), dropped.error().message.c_str());
      // The first failure ends the loop; tables dropped before it stay dropped.
      return fail(dropped.error().within("failed to drop table " + name));
    }
    logf("[install] dropped table: %s", name.c_str());
  }
  if (auto on = conn.exec("SET FOREIGN_KEY_CHECKS=1", {}); !on) {
    logf("[install] warning: SET FOREIGN_KEY_CHECKS=1 failed: %s", on.error().message.c_str());
  }
  return {};
}

// Returns an error, not false, when the answer is unknown. siteHasUsers depends on that
// difference: it treats an error as a site with users and false as an empty schema.
Result<bool> mysqlTableExists(Database& db, std::string_view schema, std::string_view table) {
  if (utf8::trimSpace(schema).empty() || utf8::trimSpace(table).empty()) {
    return fail("database name or table name is empty");
  }
  auto count = countTablesNamedIn(db, schema, table);
  if (!count) return std::unexpected(count.error());
  return *count > 0;
}

}  // namespace vt::setup
