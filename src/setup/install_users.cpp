#include "setup/install_users.h"

#include "db/convert.h"
#include "platform/base/log.h"
#include "setup/install_state.h"
#include "setup/schema_import.h"

namespace vt {

bool siteHasUsers(Database& db, std::string_view schema) {
  auto exists = mysqlTableExists(db, schema, "vt_users");
  if (!exists) return true;
  if (!*exists) return false;
  auto count = db.GetOnePrepared("SELECT COUNT(*) FROM vt_users");
  return !count || toInt64(*count) > 0;
}

bool rejectIfSiteHasUsers(Database& db, std::string_view schema, http::Response& res) {
  if (!siteHasUsers(db, schema)) return false;
  logLine("[install] refused: the database already holds user accounts");
  writeInstallRefusal(res);
  return true;
}

}  // namespace vt
