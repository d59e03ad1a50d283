// The action log's records and the site-embed endpoint of the back office (who may call it is
// the route table's contract, tested with the table).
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
#include "services/admin/site_embed_api.h"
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
  http::Request req = signedIn("boss", 1);
  req.headers.set("User-Agent", "Agent/1.0");
  auto id = GetDB()->GetOnePrepared("SELECT id FROM vt_users WHERE username = 'boss'");
  ASSERT_TRUE(id);
  writeAdminLog(GetDB().get(), id->asInt(), "article.approve", "admin", "ok", &req);
  writeAdminLog(GetDB().get(), 999, "item.delete", "admin", "gone user", nullptr);
  req.method = "delete";
  SessionUser user;
  user.ID = id->asInt();
  user.Username = "boss";
  EXPECT_TRUE(writeAdminAccessLog(GetDB().get(), &user, &req));
  EXPECT_TRUE(writeAdminAccessLog(GetDB().get(), nullptr, &req));  // nothing without a user

  auto page = ReadAdminLogPage(localDateText(std::time(nullptr)), "", 1, 40);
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

TEST_F(AdminActionsTest, SiteEmbedEndpoint) {
  LoadSiteEmbedCache();
  http::Request req = signedIn("boss", 1);
  req.path = req.rawPath = "/api/admin/site-embed";
  req.method = "POST";
  struct Case {
    std::string body;
    int status;
    std::string reply;
  };
  const Case cases[] = {
      {"{\"custom_meta_html\":\"<meta name=\\\"a\\\">\",\"custom_footer_html\":\"<p>f</p>\"}", 200,
       "{\"data\":{\"message\":\"保存成功\"},\"success\":true}\n"},
      {"not json", 400, "{\"message\":\"JSON 格式错误\",\"success\":false}\n"},
      {"{\"custom_meta_html\":1}", 400, "{\"message\":\"JSON 格式错误\",\"success\":false}\n"},
      {"{\"custom_footer_html\":\"<iframe>\"}", 400,
       "{\"message\":\"footer HTML validation failed: forbidden HTML tags are not allowed\",\"success\":false}\n"},
  };
  for (const Case& c : cases) {
    req.body = c.body;
    http::Response res;
    handleAPISiteEmbed(req, res);
    EXPECT_EQ(res.status, c.status) << c.body;
    EXPECT_EQ(res.body, c.reply) << c.body;
  }

  req.method = "GET";
  http::Response got;
  handleAPISiteEmbed(req, got);
  EXPECT_EQ(got.body,
            "{\"data\":{\"custom_footer_html\":\"\\u003cp\\u003ef\\u003c/p\\u003e\",\"custom_meta_html\":"
            "\"\\u003cmeta name=\\\"a\\\"\\u003e\"},\"success\":true}\n");

  req.method = "POST";
  req.body = "{}";  // an empty object clears both texts
  http::Response cleared;
  handleAPISiteEmbed(req, cleared);
  EXPECT_EQ(cleared.status, 200);
  EXPECT_EQ(GetSiteEmbed(), (std::pair<std::string, std::string>{"", ""}));

  req.method = "PUT";
  http::Response wrong;
  handleAPISiteEmbed(req, wrong);
  EXPECT_EQ(wrong.status, 405);
  EXPECT_EQ(wrong.body, "method not allowed\n");
}

}  // namespace
}  // namespace vt::services
