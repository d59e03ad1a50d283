/*
 * Serves the wizard's database page: one handler reports the settings in force, and the other two
 * share checkConfig, which loads config.json, saves a posted choice if there is one, and then
 * tries to connect. Each request first passes rejectInstallMutationIfInstalled, and a refusal
 * there ends it. Failures answered in this code carry HTTP status 200 with success set to false,
 * so a client has to look at the body and not at the status.
 */
#include "core/config/config_store.h"
#include "platform/base/ascii.h"
#include "platform/base/utf8.h"
#include "setup/install_config.h"
#include "setup/install_files.h"
#include "setup/install_state.h"
#include "setup/install_wizard.h"

namespace vt::setup {

using namespace vt::db;
using namespace vt::core;

void HandleInstallDatabaseOptions(const http::Request&, http::Response& res) {
  res.setHeader("Content-Type", "application/json");
  if (rejectInstallMutationIfInstalled(res)) return;

  // A stored record replaces these defaults as a whole rather than field by field, and
  // normalizeInstallDatabase then fills its gaps. If loading fails, the reply still succeeds and
  // shows the defaults.
  Config config = defaultInstallConfig();
  bool hasPassword = false;
  if (auto loaded = LoadConfig(kInstallConfigPath)) {
    config = **loaded;
    normalizeInstallDatabase(&config);
    // Only the fact that a password is stored goes into the reply, not its text.
    hasPassword = !utf8::trimSpace(config.database.password).empty();
  }
  const DatabaseConfig& db = config.database;
  writeInstallJSON(res, 200,
                   Map{{"database_type", "mysql"},
                       {"mysql", Map{{"database", db.database},
                                     {"has_password", hasPassword},
                                     {"host", db.host},
                                     {"port", db.port},
                                     {"user", db.user}}},
                       {"success", true}});
}

namespace {

// `post`: the posted choice (JSON) is saved first; a missing configuration file is then made.
void checkConfig(const http::Request& req, http::Response& res, bool post) {
  res.setHeader("Content-Type", "application/json");
  if (rejectInstallMutationIfInstalled(res)) return;

  Config config;
  if (auto loaded = LoadConfig(kInstallConfigPath)) {
    config = **loaded;
  } else {
    // A file that exists but does not load must not be overwritten with defaults, so only a post
    // against a missing file gets past this point. The check request reports the problem in either
    // case.
    bool missing = installFileMissing(std::string(kInstallConfigPath));
    if (!post || !missing) {
      writeInstallJSON(res, 200,
                       Map{{"config_missing", missing},
                           {"error", loaded.error().message},
                           {"message", "Failed to read config file"},
                           {"success", false}});
      return;
    }
    // This exists only in memory so far; the file appears when applyInstallDatabaseJSON saves the
    // record.
    config = defaultInstallConfig();
  }

  // A substring search on the lowered header accepts "Application/JSON; charset=utf-8" too. A post
  // with another content type saves nothing and only tests the settings at hand.
  if (post && lowerAscii(req.header("Content-Type")).find("application/json") != std::string::npos) {
    auto body = decodeInstallDBBody(req.body);
    // Folds a decoding failure and a saving failure into one Status, so both share the reply
    // below. On success config holds the merged values, which makes the probe test what was just
    // saved.
    Status saved = body ? applyInstallDatabaseJSON(&config, *body) : Status(std::unexpected(body.error()));
    if (!saved) {
      writeInstallJSON(
          res, 200,
          Map{{"error", saved.error().message}, {"message", "Failed to save database choice"}, {"success", false}});
      return;
    }
  }

  // The choice is saved before it is tested, so settings that fail to connect stay in config.json
  // and the next attempt starts from them.
  auto name = probeInstallMySQL(config);
  if (!name) {
    writeInstallJSON(res, 200,
                     Map{{"config_missing", false},
                         {"error", name.error().message},
                         {"message", "Database connection failed"},
                         {"success", false}});
    return;
  }
  writeInstallJSON(res, 200,
                   Map{{"database_name", *name},
                       {"database_type", "MySQL"},
                       {"message", "MySQL configuration OK, connection successful"},
                       {"success", true}});
}

}  // namespace

void HandleCheckConfig(const http::Request& req, http::Response& res) { checkConfig(req, res, false); }

void HandleSaveConfig(const http::Request& req, http::Response& res) { checkConfig(req, res, true); }

}  // namespace vt::setup
