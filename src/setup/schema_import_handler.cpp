/*
 * Carries one import request from the configuration file to an empty, refilled schema. The
 * refusals come first: an installed site, an unusable configuration, a failed connection. Then,
 * under one process-wide mutex, it checks for users, drops the prefixed tables and runs the
 * script. Results sent through reply always carry HTTP status 200, so a caller has to read
 * "success" in the body.
 */
#include <mutex>

#include "platform/base/log.h"
#include "setup/install_config.h"
#include "setup/install_state.h"
#include "setup/install_users.h"
#include "setup/install_wizard.h"
#include "setup/schema_import.h"

namespace vt::setup {

using namespace vt::db;

namespace {

// Two imports on one schema would drop each other's tables half-way; the second waits.
std::mutex importMu;

Value recordList(const std::vector<std::string>& records) {
  List list;
  for (const std::string& line : records) list.emplace_back(line);
  return list;
}

// A null error leaves the "error" member out of the body altogether. The pointer is read only
// during the call, so callers may pass the address of a message held by a local result.
void reply(http::Response& res, bool success, std::string_view message, const std::string* error, Value records) {
  Map body{{"message", message}, {"sql_records", std::move(records)}, {"success", success}};
  if (error) body.emplace("error", *error);
  writeInstallJSON(res, 200, body);
}

}  // namespace

void HandleImportDatabase(const http::Request&, http::Response& res) {
  res.setHeader("Content-Type", "application/json");
  if (rejectInstallMutationIfInstalled(res)) return;
  auto config = readInstallConfigFile();
  if (!config) {
    reply(res, false,
          config.error().unreadable ? "Failed to read config file. Please configure config.json first."
                                    : "Failed to parse config file",
          &config.error().message, List{});
    return;
  }
  DatabaseConfig& settings = config->database;
  if (!fillInstallerDatabaseDefaults(settings)) {
    reply(res, false, "Database user not configured. Please configure config.json first.", nullptr, List{});
    return;
  }
  auto opened = OpenMySQL(settings);
  if (!opened) {
    reply(res, false, "Database connection failed", &opened.error().message, List{});
    return;
  }
  std::shared_ptr<Database> handle = *opened;
  // Locals are destroyed in reverse order, so the mutex is released first, then this closes the
  // pool, then handle gives up its reference. Declared before handle, it would refer to a database
  // that may already be gone.
  struct Closer {
    Database& db;
    ~Closer() { logIfFailed(db.Close(), "[install] closing the import pool"); }
  } closer{*handle};

  std::lock_guard lock(importMu);
  // Checked under the lock, so a request that waited judges the schema as the previous import left
  // it, right before the tables are dropped.
  if (rejectIfSiteHasUsers(*handle, settings.database, res)) return;
  logf("Checking existing MySQL tables in database: %s", settings.database.c_str());
  if (auto st = dropAllMySQLTables(*handle, settings.database, kSiteTablePrefix); !st) {
    reply(res, false, "Failed to reset existing database tables", &st.error().message, List{});
    return;
  }
  logLine("========== Database initialization started ==========");
  logLine("Database type: MySQL");
  ImportOutcome outcome = initDatabaseWithRecords(*handle, "mysql", settings.database);
  logf("Database initialization done, SQL records: %zu", outcome.records.size());
  // A script that failed before its first statement answers with a default Value instead of a
  // list; the earlier failures above send an empty list.
  Value records = outcome.ranStatements ? recordList(outcome.records) : Value();
  if (!outcome.status) {
    logf("Database initialization failed: %s", outcome.status.error().message.c_str());
    logf("SQL records executed: %zu", outcome.records.size());
    reply(res, false, "Database schema import failed, installation aborted", &outcome.status.error().message,
          std::move(records));
    return;
  }
  reply(res, true, "Database schema imported successfully", nullptr, std::move(records));
}

}  // namespace vt::setup
