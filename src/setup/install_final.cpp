/*
 * Finishes the installation: HandleInstall checks the request, config.json and the database,
 * creates the administrator, stores the site settings, writes the install lock and schedules the
 * restart. The checks come before the first write, and the lock comes after the account and the
 * settings, so an attempt that fails earlier does not mark the site as installed. Refusals sent
 * through answer carry HTTP status 200 with success set to false. saveAdminConfigToFile loads and
 * saves its own record, separate from the one HandleInstall uses to connect.
 */
#include "setup/install_final.h"

#include <array>
#include <ctime>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>

#include "core/config/config_store.h"
#include "core/config/item_url_secret.h"
#include "core/i18n/install_bundles.h"
#include "core/web/client_address.h"
#include "core/web/request_helpers.h"
#include "platform/base/ascii.h"
#include "platform/base/log.h"
#include "platform/base/utf8.h"
#include "services/passwords/password_hash.h"
#include "services/passwords/password_policy.h"
#include "services/storage/r2_settings.h"
#include "setup/install_config.h"
#include "setup/install_json_body.h"
#include "setup/install_lock.h"
#include "setup/install_setup_code.h"
#include "setup/install_state.h"
#include "setup/install_users.h"
#include "setup/install_wizard.h"
#include "setup/restart.h"
#include "stores/groups/group_record.h"
#include "stores/users/user_reads.h"
#include "stores/users/user_writes.h"

namespace vt::setup {

using namespace vt::db;
using namespace vt::services;
using namespace vt::core;

namespace {

// One final step at a time, so that two administrators can never both be created.
std::mutex installMu;

// The error member is left out altogether, not sent as null, when no cause is passed.
void answer(http::Response& res, std::string_view message, const std::string* error = nullptr) {
  Map body{{"message", message}, {"success", false}};
  if (error) body.emplace("error", *error);
  writeInstallJSON(res, 200, body);
}

// The password policy's refusal in the wizard's language (the policy words it in Chinese).
std::string passwordRefusal(std::string_view lang, const std::string& policyText) {
  static constexpr std::pair<std::string_view, std::string_view> kTexts[] = {
      {kPasswordTooShort, "install.admin.password_too_short"},
      {kPasswordTooLong, "install.admin.password_too_long"},
      {kPasswordTooCommon, "install.admin.password_too_common"},
  };
  // The refusal is recognised by comparing its text with the policy's own constants. Any other
  // text, such as a different hashing error, is returned unchanged.
  for (const auto& [fixed, key] : kTexts) {
    if (policyText == fixed) return InstallTr(lang, key, policyText);
  }
  return policyText;
}

// HandleInstall sends this after the account has been inserted, which is why it spells out the
// exact value to enter by hand.
std::string saveFailureMessage(const std::string& name) {
  std::string shown = name.empty() ? std::string("(install username)") : name;
  return "写入 config.json 的 admin.username 失败，安装未完成。请手动将 config.json 中 admin.username 改为「" + shown +
         "」后，方可登录后台。 Failed to write admin.username; install aborted. Manually set config.json "
         "admin.username to \"" +
         shown + "\" before admin login.";
}

// What the wizard's summary shows of the object store (never a key); null when uploads are
// not configured.
Value storageSummary(const Config& config) {
  std::optional<R2Config> r2 = r2FromConfigFile(&config);
  if (!r2) return Value();
  return Map{{"bucket", r2->bucket}, {"endpoint", r2->endpoint}, {"public_url", r2->publicURL}};
}

}  // namespace

bool siteSecretNeedsGenerate(std::string_view secret) { return itemURLSecretNeedsGenerating(secret); }

// Edits a copy of the loaded record and saves it once at the end, so an empty name or a failed
// secret generation returns before any of these edits reaches config.json.
Status saveAdminConfigToFile(std::string_view username, std::string_view siteURL) {
  auto loaded = LoadConfig(kInstallConfigPath);
  if (!loaded) return fail(loaded.error().within("load config"));
  std::string name(utf8::trimSpace(username));
  if (name.empty()) return fail("empty admin username");
  Config config = **loaded;
  config.admin.username = name;
  logf("[install] admin.username=%s", name.c_str());
  // An empty result means that the URL could not be normalised; the stored site URL is then kept
  // instead of being cleared.
  if (std::string url = NormalizeInstallSiteURL(siteURL); !url.empty()) {
    config.admin.siteURL = url;
    logf("[install] site_url=%s", url.c_str());
  }
  // A secret that is already usable is kept, so running this step again does not replace it. The
  // log receives only the length, never the secret.
  if (siteSecretNeedsGenerate(config.app.itemURLSecret)) {
    auto secret = GenerateItemURLSecret();
    if (!secret) return std::unexpected(secret.error());
    config.app.itemURLSecret = std::move(*secret);
    logf("[install] generated ItemURLSecret (length: %zu)", config.app.itemURLSecret.size());
  }
  if (auto st = SaveConfig(kInstallConfigPath, &config); !st) return st;
  // The reloaded record itself is not used here. A file that was saved but cannot be loaded again
  // counts as a failure, which stops HandleInstall before it writes the lock.
  if (auto reloaded = LoadConfig(kInstallConfigPath); !reloaded) return fail(reloaded.error().within("reload config"));
  return {};
}

void HandleInstall(const http::Request& req, http::Response& res) {
  // Held until the handler returns. A request that waited here makes the installed check below
  // afresh, after the first one has finished all its writes.
  std::lock_guard lock(installMu);
  if (IsInstalled() || StartedInstalled()) {
    answer(res, "System is already installed. To reinstall, remove ./cache/install.lock first.");
    return;
  }
  auto body = decodeTextMembers(req.body, {"admin_username", "admin_password", "admin_email", "site_url"});
  if (!body) {
    answer(res, "Invalid request parameters", &body.error().message);
    return;
  }
  // These references point into the map owned by body, which lives until the handler returns. The
  // password is used exactly as sent, without trimming.
  const std::string& rawName = (*body)["admin_username"];
  const std::string& password = (*body)["admin_password"];
  const std::string& email = (*body)["admin_email"];
  if (rawName.empty() || password.empty() || email.empty()) {
    answer(res, "Admin information is incomplete");
    return;
  }

  auto config = readInstallConfigFile();
  if (!config) {
    answer(res,
           config.error().unreadable ? "Failed to read config file. Please configure config.json first."
                                     : "Failed to parse config file",
           &config.error().message);
    return;
  }
  // The defaults go only into this in-memory record, which is used to connect; this call does not
  // write them to config.json.
  if (!fillInstallerDatabaseDefaults(config->database)) {
    answer(res, "Database user not configured. Please configure config.json first.");
    return;
  }
  auto opened = OpenMySQL(config->database);
  if (!opened) {
    answer(res, "Database connection failed", &opened.error().message);
    return;
  }
  std::shared_ptr<Database> db = *opened;
  // Closes the pool on every return below, early refusals included. It is declared after db and so
  // is destroyed first, while the database object is still alive.
  struct Closer {
    Database& db;
    ~Closer() { logIfFailed(db.Close(), "[install] closing the install pool"); }
  } closer{*db};

  // Trimmed once, before the name check, so that the check, the account and admin.username in
  // config.json all use one spelling: " admin " becomes "admin" in all three.
  std::string name(utf8::trimSpace(rawName));
  auto taken = stores::usernameTaken(*db, name);
  if (!taken) {
    answer(res, "Failed to create admin account", &taken.error().message);
    return;
  }
  // The test above caught a query that failed; this one reads the answer of a query that worked.
  if (*taken) {
    answer(res, "Admin username already exists");
    return;
  }
  // This call is handed the response and replies itself when it refuses, so the handler only has
  // to return.
  if (rejectIfSiteHasUsers(*db, config->database.database, res)) return;

  std::string ip = getClientIP(req);
  // Hashing comes before the insert, so a refused password leaves no account behind.
  auto hash = HashPassword(password);
  if (!hash) {
    const std::string lang = ResolveInstallLang(req);
    const std::string refusal = passwordRefusal(lang, hash.error().message);
    // The message holds the translated headline, and the error member holds the specific reason
    // from passwordRefusal.
    answer(res, InstallTr(lang, "install.admin.password_refused", "加密密码失败"), &refusal);
    return;
  }
  int64_t now = static_cast<int64_t>(std::time(nullptr));
  auto userID = stores::insertUser(*db, stores::NewUser{.groupID = stores::kAdministratorsGroupID,
                                                        .username = name,
                                                        .email = std::string(email),
                                                        .nickname = "",
                                                        .passwordHash = *hash,
                                                        .role = stores::UserRole::Administrator,
                                                        .ip = ip,
                                                        .now = now});
  if (!userID) {
    answer(res, "Failed to create admin account", &userID.error().message);
    return;
  }

  std::string siteURL = ResolveInstallSiteURL(req, (*body)["site_url"]);
  // The account is in the database from here on, and the failure returns below do not remove it.
  if (auto st = saveAdminConfigToFile(name, siteURL); !st) {
    answer(res, saveFailureMessage(name), &st.error().message);
    return;
  }
  // Must stay after the account and the settings: writing it sooner could lock the wizard on a
  // site whose administrator or configuration was not stored.
  if (auto st = createInstallLock(); !st) {
    answer(res, "Failed to create install lock file", &st.error().message);
    return;
  }
  // Reached only once the lock is written, so an attempt that failed above leaves the setup code
  // in force for a retry.
  ClearInstallSetupCode();
  // Scheduled before the reply is filled in, so the restart has to leave time for the response to
  // go out. The result also selects the message and the auto_restart value.
  bool restarting = ScheduleInstallSelfRestart();
  // The database name and the storage summary come from the record read at the start of the
  // request, not from the one saved since.
  writeInstallJSON(
      res, 200,
      Map{{"data", Map{{"auto_restart", restarting},
                       {"database_name", config->database.database},
                       {"database_type", "MySQL"},
                       {"email", email},
                       {"site_url", siteURL},
                       {"storage", storageSummary(*config)},
                       {"user_id", *userID},
                       {"username", name}}},
          {"message", restarting ? "安装成功。请记下管理员帐号与密码；服务就绪后点击「进入首页」（不会自动跳转）。"
                                 : "Installation completed successfully."},
          {"success", true}});
}

}  // namespace vt::setup
