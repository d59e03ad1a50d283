#pragma once
// The wizard's schema step: empty the configured schema of the site's tables, then run
// install/database.sql statement by statement, recording one line per step for the page.
#include <string>
#include <string_view>
#include <vector>

#include "db/database.h"
#include "db/sql_script.h"
#include "platform/base/error.h"
#include "platform/http/request.h"
#include "platform/http/response.h"

namespace vt::setup {

inline constexpr std::string_view kSchemaScriptPath = "./install/database.sql";
inline constexpr std::string_view kSiteTablePrefix = "vt_";

// POST /api/install/import-database
void HandleImportDatabase(const http::Request& req, http::Response& res);

enum class StatementKind { CreateTable, CreateIndex, Insert, Other };
StatementKind classifyStatement(std::string_view statement);

// The order the importer runs a script's statements in: tables (step 0), then indexes (1), then
// everything else (2), inserts last (3), each step in script order.
int importStep(StatementKind kind);
std::vector<std::string> importOrder(std::vector<std::string> statements);

// The table a CREATE TABLE or CREATE INDEX statement names, or empty.
std::string extractTableNameFromCreateTable(std::string_view statement);
std::string extractTableNameFromIndex(std::string_view statement);

// The first 100 bytes and "..." for longer statements.
std::string statementDisplay(std::string_view statement);

bool isMySQLDatabase(std::string_view type);

struct ImportOutcome {
  std::vector<std::string> records;
  bool ranStatements = false;  // false when the script failed before any statement ran
  Status status;
};

// Reads, splits, orders (tables, indexes, others, inserts) and runs the script on one held
// connection with foreign-key checks off.
ImportOutcome initDatabaseWithRecords(db::Database& db, std::string_view type, std::string_view schema);
// Drops every table of the schema whose name begins with the prefix, taken literally.
Status dropAllMySQLTables(db::Database& db, std::string_view schema, std::string_view prefix);
Result<bool> mysqlTableExists(db::Database& db, std::string_view schema, std::string_view table);

// Backquoted identifier with embedded backquotes doubled.
std::string quoteIdentifier(std::string_view name);

}  // namespace vt::setup
