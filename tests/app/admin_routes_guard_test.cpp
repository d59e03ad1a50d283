#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "admin/admin_fixture.h"
#include "app/admin_screens.h"
#include "app/routes.h"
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
    if (IsSkipped() || HasFatalFailure()) return;
    ASSERT_TRUE(RegisterRoutes(router, "."));
  }

  // The administrator JSON routes of the table and one path per back-office screen.
  static std::vector<std::string> adminPaths() {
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
      std::string path = route.path.empty() ? "/admin" : "/admin/" + route.path;
      if (auto id = path.find("{id}"); id != std::string::npos) path.replace(id, 4, "1");
      paths.push_back(path);
    }
    return paths;
  }

  http::Response serve(http::Request req) {
    http::Response res;
    requestContextMiddleware(router.handler())(req, res);
    return res;
  }

  http::Router router;
};

TEST_F(AdminRoutesGuardTest, VisitorsAndMembersAreRefusedEverywhere) {
  const std::vector<std::string> paths = adminPaths();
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
        EXPECT_TRUE(res.status == 401 || res.status == 403 || res.status == 302 || res.status == 404 ||
                    res.status == 405)
            << res.status << " " << res.body;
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
    EXPECT_NE(member.body.find("class=\"error-code\" aria-hidden=\"true\">403<"), std::string::npos) << path;
  }
  EXPECT_EQ(serve(request("GET", "/api/admin/site-embed", "boss")).status, 200);
}

}  // namespace
}  // namespace vt
