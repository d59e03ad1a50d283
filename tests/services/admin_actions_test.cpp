// The action log's records of the back office.
#include <gtest/gtest.h>

#include <ctime>
#include <filesystem>
#include <fstream>
#include <string>

#include "core/chrome/site_embed_store.h"
#include "core/config/config_store.h"
#include "core/i18n/translate.h"
#include "core/session/login_token.h"
#include "services/admin/admin_action_log.h"
#include "services/admin/admin_log_file.h"
#include "services/admin/day_bounds.h"
#include "services/admin_schema_support.h"
#include "support/request_context.h"
#include "support/scoped_workdir.h"

namespace vt::services {

using namespace db;
using namespace vt::core;

namespace {

class AdminActionsTest : public test::SchemaTablesTest {
 protected:
  void SetUp() override {
    test::SchemaTablesTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    openWithTables({"vt_users", "vt_groups"});
    SetProjectRoot(workdir.root().string());
  }
  void TearDown() override {
    SetProjectRoot("");
    LoadSiteEmbedCache();
    test::SchemaTablesTest::TearDown();
  }

  // A user with a live login whose cookies the returned request carries.
  http::Request signedIn(const std::string& name, int role) {
    std::string token = "token-of-" + name;
    auto id = GetDB()->InsertPrepared(
        "INSERT INTO vt_users (username, role, status, login_token, token_expire_at) VALUES (?, ?, 1, ?, NULL)",
        {name, role, tokenDigest(token)});
    EXPECT_TRUE(id) << (id ? "" : id.error().message);
    http::Request req = request("GET", "/admin/items", "page=2&q=a b");
    req.headers.set("Cookie",
                    "vt_uid=" + std::to_string(id.value_or(0)) + "; vt_uname=" + name + "; vt_token=" + token);
    attachSiteContext(req);
    return req;
  }

  static http::Request request(const std::string& method, const std::string& path, const std::string& query) {
    http::Request req;
    req.method = method;
    req.path = path;
    req.rawPath = path;
    req.rawQuery = query;
    req.target = query.empty() ? path : path + "?" + query;
    req.host = "site.test";
    req.remoteAddr = "203.0.113.5:4000";
    attachSiteContext(req);
    return req;
  }
  // The context the middleware would attach: the open database, the current configuration and
  // the request's cookies as they are now.
  static void attachSiteContext(http::Request& req) { test::attachContext(req, GetDB(), CurrentLocale(), GetConfig()); }

  test::ScopedWorkdir workdir;
};

TEST_F(AdminActionsTest, ActionLogReadsTheCurrentNameAndRequestDetails) {
  const std::time_t began = std::time(nullptr);
  http::Request req = signedIn("boss", 1);
  req.headers.set("User-Agent", "Agent/1.0");
  auto id = GetDB()->GetOnePrepared("SELECT id FROM vt_users WHERE username = 'boss'");
  ASSERT_TRUE(id);
  SessionUser boss;
  boss.ID = id->asInt();
  boss.Username = "boss";
  writeAdminLog(test::memberContext(req, boss), req, "article.approve", "admin", "ok");
  // A user since deleted, on a request that came from no address.
  http::Request unknown = request("POST", "/admin/items", "");
  unknown.remoteAddr.clear();
  SessionUser gone;
  gone.ID = 999;
  writeAdminLog(test::memberContext(unknown, gone), unknown, "item.delete", "admin", "gone user");
  req.method = "delete";
  EXPECT_TRUE(writeAdminAccessLog(test::memberContext(req, boss), req));

  // The log has a file per local day: the records are in the last day the test ran on, unless it
  // ran across midnight.
  auto page = ReadAdminLogPage(localDateText(std::time(nullptr)), "", 1, 40);
  if (page && page->total != 3) page = ReadAdminLogPage(localDateText(began), "", 1, 40);
  ASSERT_TRUE(page) << page.error().message;
  ASSERT_EQ(page->total, 3);
  EXPECT_EQ(page->rows[0]["action"], Value("submit.delete"));
  EXPECT_EQ(page->rows[0]["content"], Value("/admin/items?page=2&q=a b"));
  EXPECT_EQ(page->rows[1]["admin_name"], Value(""));
  EXPECT_EQ(page->rows[1]["ip"], Value(""));
  EXPECT_EQ(page->rows[2]["admin_name"], Value("boss"));
  EXPECT_EQ(page->rows[2]["ip"], Value("203.0.113.5"));
  EXPECT_EQ(page->rows[2]["user_agent"], Value("Agent/1.0"));
}

}  // namespace
}  // namespace vt::services
