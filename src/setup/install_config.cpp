/*
 * Supplies the wizard's database settings: defaults, merging of a posted choice, a connection test
 * and an uncached read of config.json. A posted body goes through decodeInstallDBBody into
 * applyInstallDatabaseJSON, which merges it into the caller's record, normalises that and saves
 * it; probeInstallMySQL then tries the result. Two default rules exist side by side:
 * normalizeInstallDatabase turns a blank user into root, while fillInstallerDatabaseDefaults
 * leaves it alone and reports it. Nothing is remembered between calls except what is saved in
 * config.json.
 */
#include "setup/install_config.h"

#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>

#include "core/config/config_json.h"
#include "core/config/config_store.h"
#include "db/database.h"
#include "platform/base/log.h"
#include "platform/base/utf8.h"
#include "setup/install_json_body.h"

namespace vt::setup {

using namespace vt::db;
using namespace vt::core;

namespace {

bool isBlank(std::string_view s) { return utf8::trimSpace(s).empty(); }

// Tests for empty, not for blank, so a value made only of spaces counts as given and is kept.
void defaultIfEmpty(std::string& value, std::string_view fallback) {
  if (value.empty()) value = fallback;
}

}  // namespace

Config defaultInstallConfig() {
  Config config;
  config.server.host = "0.0.0.0";
  config.server.port = 8002;
  config.database.host = "127.0.0.1";
  config.database.port = "3306";
  config.database.user = "root";
  config.database.database = "vantrel";
  config.database.charset = "utf8mb4";
  config.database.collation = "utf8mb4_unicode_ci";
  EnsureIPGeoDefaults(&config);
  return config;
}

void normalizeInstallDatabase(Config* config) {
  if (!config) return;
  DatabaseConfig& db = config->database;
  defaultIfEmpty(db.database, "vantrel");
  defaultIfEmpty(db.host, "127.0.0.1");
  defaultIfEmpty(db.port, "3306");
  if (isBlank(db.user)) db.user = "root";
  defaultIfEmpty(db.charset, "utf8mb4");
  defaultIfEmpty(db.collation, "utf8mb4_unicode_ci");
}

std::string installDBField(std::string_view first, std::string_view second) {
  // With "  " and " db1 " the result is "db1"; when both are blank it is empty, which
  // applyInstallDatabaseJSON reads as "not given".
  std::string_view a = utf8::trimSpace(first);
  return std::string(a.empty() ? utf8::trimSpace(second) : a);
}

Result<InstallDBBody> decodeInstallDBBody(std::string_view json) {
  auto members = decodeTextMembers(
      json, {"db_host", "host", "db_port", "port", "db_user", "user", "db_pass", "password", "db_name", "database"});
  if (!members) return std::unexpected(members.error());
  auto& m = *members;
  // decodeTextMembers creates an entry for each name in the list above, so these lookups find one
  // even for members that were not posted. The values are positional: their order has to follow
  // the member order of InstallDBBody.
  return InstallDBBody{m["db_host"], m["host"],    m["db_port"],  m["port"],    m["db_user"],
                       m["user"],    m["db_pass"], m["password"], m["db_name"], m["database"]};
}

Status applyInstallDatabaseJSON(Config* config, const InstallDBBody& body) {
  if (!config) return fail("invalid argument");
  DatabaseConfig& db = config->database;
  // Keeps the stored value when nothing was chosen: a body with only db_host changes the host and
  // leaves the stored port, user and name as they were.
  auto replaceWhenGiven = [](std::string& field, std::string value) {
    if (!value.empty()) field = std::move(value);
  };
  replaceWhenGiven(db.host, installDBField(body.dbHost, body.host));
  replaceWhenGiven(db.port, installDBField(body.dbPort, body.port));
  replaceWhenGiven(db.user, installDBField(body.dbUser, body.user));
  replaceWhenGiven(db.database, installDBField(body.dbName, body.database));
  // Passwords may legitimately begin or end with spaces, so the chosen one is kept as sent.
  const std::string& password = isBlank(body.dbPass) ? body.password : body.dbPass;
  // The options page is told only whether a password exists, so a form sent back without one has
  // to leave the stored password in place.
  if (!isBlank(password)) db.password = password;
  // Runs after the merge so that defaults fill only what neither the body nor the stored record
  // supplied, and before the save so that the file receives them.
  normalizeInstallDatabase(config);
  return SaveConfig(kInstallConfigPath, config);
}

// The record is taken by value, so defaults filled in for the test do not reach the caller's
// record. The pool serves only as a test and is closed at once; a failed close is logged and does
// not turn success into failure.
Result<std::string> probeInstallMySQL(Config config) {
  normalizeInstallDatabase(&config);
  auto pool = OpenMySQL(config.database);
  if (!pool) return std::unexpected(pool.error());
  logIfFailed((*pool)->Close(), "[install] closing the probe pool");
  return config.database.database;
}

std::expected<Config, InstallConfigError> readInstallConfigFile() {
  std::string path(kInstallConfigPath);
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::unexpected(InstallConfigError{{"open " + path + ": " + std::strerror(errno)}, true});
  std::ostringstream text;
  text << in.rdbuf();
  if (in.bad()) return std::unexpected(InstallConfigError{{"read " + path + ": " + std::strerror(errno)}, true});
  auto config = parseConfigJson(text.str());
  // The false flag lets HandleInstall report a parse failure separately from a file that could not
  // be opened or read.
  if (!config) return std::unexpected(InstallConfigError{config.error(), false});
  return std::move(*config);
}

// The other fields are filled even when the result is false. Unlike normalizeInstallDatabase, this
// leaves the collation and the user as they are.
bool fillInstallerDatabaseDefaults(DatabaseConfig& db) {
  defaultIfEmpty(db.database, "vantrel");
  defaultIfEmpty(db.host, "127.0.0.1");
  defaultIfEmpty(db.port, "3306");
  defaultIfEmpty(db.charset, "utf8mb4");
  return !isBlank(db.user);
}

}  // namespace vt::setup
