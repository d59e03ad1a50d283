/*
 * Drives the site's real route table with requests made as a visitor, a member and an
 * administrator, and checks who gets past the back-office guard. Set-up registers the routes once
 * per test, and each request then passes through the request-context middleware into the router,
 * as a value the test can inspect. The path list joins fixed endpoints with paths built from the
 * screen table, so a new screen row is walked without an edit here. The last test also follows the
 * embed texts through save, refusal, read-back and clearing, where each step relies on what the
 * one before it stored.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "admin/admin_fixture.h"
#include "app/admin_screens.h"
#include "app/routes.h"
#include "core/chrome/site_embed_store.h"
#include "core/session/request_context.h"

namespace vt {

using namespace admin;
using namespace core;

namespace {

// Every administrator route of the real route table, asked by a visitor and by an ordinary member:
// none may answer with its content.
class AdminRoutesGuardTest : public test::AdminTest {
 protected:
  void SetUp() override {
    test::AdminTest::SetUp();
    // The base set-up can skip or fail the test, and a return from it does not stop this function,
    // so the state is checked before any route is registered.
    if (IsSkipped() || HasFatalFailure()) return;
    ASSERT_TRUE(RegisterRoutes(router, "."));
  }

  // The administrator JSON routes of the table and one path per back-office screen.
  static std::vector<std::string> adminPaths() {
    // Fixed paths are listed by hand: an administrator route added outside the screen table is
    // walked only if it is added here too.
    std::vector<std::string> paths{"/api/admin/site-embed",
                                   "/api/admin/logo-upload",
                                   "/api/admin/favicon",
                                   "/api/admin/favicon/clear",
                                   "/api/admin/ticket/unread-count",
                                   "/admin",
                                   "/admin/",
                                   "/admin/ipgeo-upgrade",
                                   "/admin/ipgeo-status",
                                   "/admin/ipgeo-check",
                                   "/admin/ipgeo-download",
                                   "/admin/ipgeo-download-status",
                                   "/admin/ipgeo-download-dismiss",
                                   "/admin/software-upgrade",
                                   "/admin/ota-download",
                                   "/admin/ota-download-cancel",
                                   "/admin/ota-download-dismiss",
                                   "/admin/ota-download-status",
                                   "/admin/ota-list",
                                   "/admin/ota-verify",
                                   "/admin/ota-delete",
                                   "/admin/schema-status",
                                   "/admin/schema-migrate",
                                   "/api/admin/notify/summary",
                                   "/api/admin/visit-detail"};
    for (const AdminRoute& route : adminScreenTable()) {
      // Table paths carry no prefix and no leading slash, and an empty one is the back-office
      // root. A row "x/{id}" becomes "/admin/x/{id}" and then "/admin/x/1"; the 4 is the length of
      // "{id}", and only its first occurrence is replaced.
      std::string path = route.path.empty() ? "/admin" : "/admin/" + route.path;
      if (auto id = path.find("{id}"); id != std::string::npos) path.replace(id, 4, "1");
      paths.push_back(path);
    }
    return paths;
  }

  http::Response serve(http::Request req) {
    http::Response res;
    // The middleware is wrapped around the router's handler because calling the router alone would
    // skip the request context it sets up.
    requestContextMiddleware(router.handler(), *siteWork)(req, res);
    return res;
  }

  http::Router router;
};

TEST_F(AdminRoutesGuardTest, VisitorsAndMembersAreRefusedEverywhere) {
  const std::vector<std::string> paths = adminPaths();
  // The walk below passes for whatever paths it is given, so a screen that dropped out of the
  // table would go unnoticed; these names pin the ones that must be in it.
  for (const char* screen :
       {"/admin/site-pages", "/admin/product-agreement", "/admin/config", "/admin/announcements", "/admin/stats/data",
        "/admin/users/detail", "/admin/users/update", "/admin/users/delete", "/admin/groups", "/admin/items",
        "/admin/logs", "/admin/comments", "/admin/reports", "/admin/orders", "/admin/tags", "/admin/article/audit",
        "/admin/article/audit/1", "/admin/articles", "/admin/article-comments"}) {
    EXPECT_NE(std::find(paths.begin(), paths.end(), screen), paths.end()) << screen << " is walked";
  }
  for (const std::string& path : adminPaths()) {
    for (const char* method : {"GET", "POST"}) {
      for (const char* user : {"", "member"}) {
        http::Response res = serve(request(method, path, user, "_ajax=1"));
        SCOPED_TRACE(std::string(method) + " " + path + " as " + (*user ? user : "visitor"));
        // Both methods are tried on every path whichever its route takes, so 404 and 405 count as
        // refusals too. A 200 fails, and so does a 500.
        EXPECT_TRUE(res.status == 401 || res.status == 403 || res.status == 302 || res.status == 404 ||
                    res.status == 405)
            << res.status << " " << res.body;
        // rfind with position 0 matches only at the start, so this is a prefix test:
        // "/login?redirect=..." passes, while a redirect to any other page fails.
        if (res.status == 302) {
          EXPECT_EQ(res.headers.get("Location").rfind("/login", 0), 0u);
        }
      }
    }
  }
}

// The back-office pages outside the group answer as the group does: a visitor is sent to the
// login page that comes back, an administrator passes.
TEST_F(AdminRoutesGuardTest, PagesOutsideTheGroupAnswerAsItsScreens) {
  for (const char* path : {"/api/admin/site-embed", "/admin/software-upgrade", "/admin/ipgeo-upgrade"}) {
    http::Response visitor = serve(request("GET", path));
    EXPECT_EQ(visitor.status, 302) << path;
    EXPECT_EQ(visitor.headers.get("Location"), "/login?redirect=" + http::queryEscape(path)) << path;
    http::Response member = serve(request("GET", path, "member"));
    EXPECT_EQ(member.status, 403) << path;
    // The member must get the rendered error page, not just the status, so the markup around the
    // 403 is looked for in the body.
    EXPECT_NE(member.body.find("class=\"error-code\" aria-hidden=\"true\">403<"), std::string::npos) << path;
  }
  EXPECT_EQ(serve(request("GET", "/api/admin/site-embed", "boss")).status, 200);
}

// The embed endpoint: GET reads both texts, POST saves them after checking, any other method is
// refused with its own text.
TEST_F(AdminRoutesGuardTest, SiteEmbedEndpointReadsSavesAndRefusesOtherMethods) {
  // The embed texts are loaded anew here and again at the end, so that this test neither starts
  // from texts held earlier nor leaves its own loaded.
  LoadSiteEmbedCache();
  struct Case {
    std::string body;
    int status;
    std::string reply;
  };
  // Only the first case saves. A member of the wrong type gets the same reply as text that is not
  // JSON, and a forbidden tag is refused with the validator's message.
  const Case cases[] = {
      {"{\"custom_meta_html\":\"<meta name=\\\"a\\\">\",\"custom_footer_html\":\"<p>f</p>\"}", 200,
       "{\"data\":{\"message\":\"保存成功\"},\"success\":true}\n"},
      {"not json", 400, "{\"message\":\"JSON 格式错误\",\"success\":false}\n"},
      {"{\"custom_meta_html\":1}", 400, "{\"message\":\"JSON 格式错误\",\"success\":false}\n"},
      {"{\"custom_footer_html\":\"<iframe>\"}", 400,
       "{\"message\":\"footer HTML validation failed: forbidden HTML tags are not allowed\",\"success\":false}\n"},
  };
  for (const Case& c : cases) {
    http::Request req = request("POST", "/api/admin/site-embed", "boss");
    req.body = c.body;
    http::Response res = serve(std::move(req));
    EXPECT_EQ(res.status, c.status) << c.body;
    EXPECT_EQ(res.body, c.reply) << c.body;
  }

  EXPECT_EQ(serve(request("GET", "/api/admin/site-embed", "boss")).body,
            "{\"data\":{\"custom_footer_html\":\"\\u003cp\\u003ef\\u003c/p\\u003e\",\"custom_meta_html\":"
            "\"\\u003cmeta name=\\\"a\\\"\\u003e\"},\"success\":true}\n");

  http::Request clear = request("POST", "/api/admin/site-embed", "boss");
  clear.body = "{}";  // an empty object clears both texts
  EXPECT_EQ(serve(std::move(clear)).status, 200);
  // Read without loading again in between, so the save itself must have changed what GetSiteEmbed
  // returns.
  EXPECT_EQ(GetSiteEmbed(), (std::pair<std::string, std::string>{"", ""}));

  for (const char* method : {"PUT", "DELETE"}) {
    http::Response wrong = serve(request(method, "/api/admin/site-embed", "boss"));
    EXPECT_EQ(wrong.status, 405) << method;
    EXPECT_EQ(wrong.body, "method not allowed\n") << method;
  }
  EXPECT_EQ(serve(request("PUT", "/api/admin/site-embed", "member")).status, 403) << "the guard comes first";
  LoadSiteEmbedCache();
}

}  // namespace
}  // namespace vt
