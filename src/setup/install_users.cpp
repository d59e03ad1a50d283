/*
 * Refuses installation steps on a database that already has user accounts, using the same 403
 * reply as the lock check.
 */
#include "setup/install_users.h"

#include "platform/base/log.h"
#include "setup/install_state.h"
#include "setup/schema_import.h"
#include "stores/users/user_reads.h"

namespace vt::setup {

using namespace vt::db;

bool siteHasUsers(Database& db, std::string_view schema) {
  auto exists = mysqlTableExists(db, schema, "vt_users");
  if (!exists) return true;
  // A fresh schema must stop here: counting rows in a missing table would fail, and a failure
  // counts as having users.
  if (!*exists) return false;
  auto count = stores::countUsers(db);
  return !count || *count > 0;
}

bool rejectIfSiteHasUsers(Database& db, std::string_view schema, http::Response& res) {
  if (!siteHasUsers(db, schema)) return false;
  logLine("[install] refused: the database already holds user accounts");
  writeInstallRefusal(res);
  return true;
}

}  // namespace vt::setup
