#include "setup/install_lock_existing.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <optional>

#include "core/brand/brand_texts.h"
#include "core/config/config_check.h"
#include "core/config/config_json.h"
#include "db/database.h"
#include "db/schema_sql.h"
#include "platform/base/log.h"
#include "platform/base/whole_file.h"
#include "setup/install_state.h"
#include "stores/users/user_reads.h"

namespace vt::setup {

using namespace vt::db;
using namespace vt::core;

namespace {

bool isAsciiBlank(std::string_view s) { return s.find_first_not_of(" \t\r\n\f\v") == std::string_view::npos; }

// A count read as an integer: integers as they are, text parsed as a decimal number, anything
// else (and text that does not parse) as 0.
bool hasInstalledUsers(Database& db) {
  auto tables = countTablesNamed(db, "vt_users");
  if (!tables || *tables == 0) return false;
  auto users = stores::countUsers(db);
  return users && *users >= 1;
}

// The file as it is on disk, checked and read without loading it: loading would fill defaults in
// and may write it back, and whichever mode the process starts in checks it again.
std::optional<Config> checkedConfigFile(std::string_view path) {
  auto text = readWholeFile(std::string(path));
  if (!text || !CheckStartConfig(*text, StartMode::Install)) return std::nullopt;
  auto config = parseConfigJson(*text);
  if (!config) return std::nullopt;
  return std::move(*config);
}

}  // namespace

std::string installLockBody() { return GetProductName() + " (" + GetProductCode() + ") installed!\n"; }

bool EnsureInstallLockForExisting(std::string_view configPath) {
  if (IsInstalled()) return true;
  std::optional<Config> config = checkedConfigFile(configPath);
  if (!config || isAsciiBlank(config->database.database)) return false;

  auto pool = OpenMySQL(config->database);
  if (!pool) return false;
  bool adopt = hasInstalledUsers(**pool);
  logIfFailed((*pool)->Close(), "[install] closing the probe pool");
  if (!adopt) return false;

  if (mkdir("./cache", 0755) != 0 && errno != EEXIST) {
    logf("[install] auto-create install.lock mkdir failed: %s", std::strerror(errno));
    return false;
  }
  std::ofstream lock(std::string(kInstallLockPath), std::ios::binary | std::ios::trunc);
  lock << installLockBody();
  lock.close();
  if (!lock) {
    logf("[install] auto-create install.lock failed: %s", std::strerror(errno));
    return false;
  }
  logLine("[install] existing deployment detected — wrote cache/install.lock");
  return true;
}

}  // namespace vt::setup
