#pragma once
// The install schema with an administrator and a member, the repository's templates and
// language packs, a loaded configuration and a scratch project root whose action log the tests
// read back.
#include <gtest/gtest.h>

#include <ctime>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "catalogue/catalogue_fixture.h"
#include "core/config/config_store.h"
#include "core/i18n/translate.h"
#include "core/route/route_context.h"
#include "core/session/login_token.h"
#include "core/session/request_context.h"
#include "core/session/session_user.h"
#include "core/settings/page_settings.h"
#include "db/convert.h"
#include "platform/http/escape.h"
#include "services/admin/admin_log_file.h"
#include "services/admin/day_bounds.h"
#include "services/site_work/site_work.h"
#include "support/request_context.h"

namespace vt::test {

class AdminTest : public InstallSchemaTest {
 protected:
  static constexpr int64_t kAdminID = 1;
  static constexpr int64_t kMemberID = 2;
  // The running test's background work and mail outbox, over its database and the current
  // configuration; the requests it builds carry it.
  static inline services::SiteWork* siteWork = nullptr;
  // What its background timer measures by, what its database's kept values age by and its change
  // feed falls silent by (the change log's clock), and how long its statements wait for a row lock
  // (0: the site's bound): a test that moves its own clock, or holds rows locked, sets them before
  // SetUp.
  services::BackgroundWork::Clock backgroundClock;
  SteadyClock databaseClock;
  unsigned lockWaitSeconds = 0;

  void SetUp() override {
    began_ = std::time(nullptr);
    InstallSchemaTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    db::DatabaseConfig config = *suiteConfig_;
    config.lockWaitSeconds = lockWaitSeconds;
    auto handle = db::InitDB(config, databaseClock);
    ASSERT_TRUE(handle) << handle.error().message;
    db = *handle;
    config_.emplace(siteConfig());
    const Status loaded = trees_.load();
    ASSERT_TRUE(loaded) << loaded.error().message;
    services::SetProjectRoot(trees_root().string());
    for (const char* sql :
         {"DELETE FROM vt_users", "DELETE FROM vt_items", "DELETE FROM vt_item_files",
          "DELETE FROM vt_item_download_rows", "DELETE FROM vt_item_categories", "DELETE FROM vt_item_databases",
          "DELETE FROM vt_dict_categories", "DELETE FROM vt_dict_code_langs", "DELETE FROM vt_dict_databases",
          "DELETE FROM vt_dict_os", "DELETE FROM vt_group_category_acl"}) {
      exec(sql);
    }
    addUser(kAdminID, "boss", 1);
    addUser(kMemberID, "member", 0);
    work_ = std::make_unique<services::SiteWork>(db, core::GetConfig, services::MailOutboxOptions{}, backgroundClock);
    siteWork = work_.get();
  }
  void TearDown() override {
    siteWork = nullptr;
    work_.reset();
    services::SetProjectRoot("");
    config_.reset();
    db.reset();
    (void)db::CloseDB();
  }

  void exec(const std::string& sql, const db::SqlArgs& args = {}) {
    auto r = db->UpdatePrepared(sql, args);
    ASSERT_TRUE(r) << sql << ": " << (r ? "" : r.error().message);
  }
  // The one value the statement reads; -1, and a failure, when it reads none.
  int64_t scalar(const std::string& sql, const db::SqlArgs& args = {}) {
    auto v = db->GetOnePrepared(sql, args);
    EXPECT_TRUE(v) << sql;
    return v ? db::toInt64(*v) : -1;
  }
  void addUser(int64_t id, const std::string& name, int role) {
    exec("INSERT INTO vt_users (id, username, role, status, group_id, login_token) VALUES (?, ?, ?, 1, 2, ?)",
         {id, name, role, core::tokenDigest("token-" + name)});
  }

  // A request as the given user sends it (none: a visitor); forms go in the body. It carries the
  // context the middleware would attach: the open database, the current configuration and locale.
  static http::Request request(const std::string& method, const std::string& target, const std::string& user = "",
                               const std::string& form = "") {
    http::Request req = getRequest(target, "site.test");
    req.method = method;
    if (!form.empty()) {
      req.body = form;
      req.headers.set("Content-Type", "application/x-www-form-urlencoded");
    }
    if (!user.empty()) {
      int64_t id = user == "boss" ? kAdminID : kMemberID;
      req.headers.set("Cookie", "vt_uid=" + std::to_string(id) + "; vt_uname=" + user + "; vt_token=token-" + user);
    }
    attachSiteContext(req);
    return req;
  }
  // Attaches the context again, for a request whose cookies changed after it was made. Its
  // configuration carries the page settings the database stores, as the site's contexts do.
  static void attachSiteContext(http::Request& req) {
    std::shared_ptr<db::Database> site = db::GetDB();
    std::shared_ptr<const core::Config> config =
        site ? core::withPageSettings(*site, core::GetConfig()) : core::GetConfig();
    attachContext(req, site, core::CurrentLocale(), std::move(config), siteWork);
  }
  static http::Request ajax(http::Request req) {
    req.headers.set("X-Requested-With", "XMLHttpRequest");
    return req;
  }

  // The action-log records written since the test began, oldest first, as "action|module|content":
  // the log has a file per local day, so a test that ran across midnight has them in two.
  std::vector<std::string> actionLog() {
    std::vector<std::string> days{services::localDateText(began_)};
    if (const std::string now = services::localDateText(std::time(nullptr)); now != days.front()) days.push_back(now);
    std::vector<std::string> out;
    for (const std::string& day : days) {
      auto page = services::ReadAdminLogPage(day, "", 1, 1000);
      if (!page) continue;
      for (auto it = page->rows.rbegin(); it != page->rows.rend(); ++it) {
        out.push_back(db::toString((*it)["action"]) + "|" + db::toString((*it)["module"]) + "|" +
                      db::toString((*it)["content"]));
      }
    }
    return out;
  }

  // A screen served as the back-office group serves it: with the request's own context and the
  // administrator; `extra` follows the context (an id, the screen's services).
  template <class Screen, class... Extra>
  http::Response serveScreen(Screen&& screen, http::Request req, Extra&&... extra) const {
    http::Response res;
    const core::SessionUser boss = admin();
    const core::MemberContext ctx(*core::requestContext(req), boss);
    screen(req, res, ctx, std::forward<Extra>(extra)...);
    return res;
  }

  core::SessionUser admin() const {
    core::SessionUser u;
    u.ID = kAdminID;
    u.Username = "boss";
    u.Role = stores::UserRole::Administrator;
    return u;
  }

  std::shared_ptr<db::Database> db;

 private:
  const std::filesystem::path& trees_root() const { return workdirRoot_; }
  RepoTrees trees_;
  std::filesystem::path workdirRoot_ = std::filesystem::current_path();
  std::optional<ScopedSiteConfig> config_;
  std::unique_ptr<services::SiteWork> work_;
  std::time_t began_ = 0;
};

}  // namespace vt::test
