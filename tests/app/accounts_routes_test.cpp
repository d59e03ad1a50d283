// The sign-in, account and user-centre routes as the table declares them: who is sent to the
// sign-in page or told in JSON, which methods reach a handler, and the bodies over a route's cap.
#include <gtest/gtest.h>

#include <string>

#include "app/route_table_fixture.h"
#include "catalogue/item_test_support.h"
#include "core/i18n/translate.h"
#include "core/session/request_locale.h"
#include "platform/http/router.h"

namespace vt {

using namespace core;

namespace {

class AccountsRoutesTest : public test::RouteTableTest {};

TEST_F(AccountsRoutesTest, GuestsMethodsAndBodiesAsTheTableDeclares) {
  const char* pleaseLogin = "please_login";
  const test::DeclaredAnswer cases[] = {
      // The user centre's pages send visitors to the sign-in page, coming back where they were.
      {"GET", "/user", "", "", 302, "/login?redirect=%2Fuser%2Fitems", nullptr},
      {"GET", "/user/items", "", "", 302, "/login?redirect=/user/items", nullptr},
      {"GET", "/user/item/x", "", "", 302, "/login", nullptr},
      {"GET", "/user/favorites", "", "", 302, "/login?redirect=/user/favorites", nullptr},
      {"GET", "/user/comments", "", "", 302, "/login?redirect=/user/comments", nullptr},
      {"POST", "/user/item/delete", "", "", 302, "/login?redirect=/user/items", nullptr},
      {"POST", "/api/user/favorites/remove", "", "", 401, "", pleaseLogin},
      {"POST", "/api/user/comments/delete", "", "", 401, "", pleaseLogin},
      // Pages that are only read refuse HEAD as they always have; other methods find no page.
      {"HEAD", "/user", "member", "", 405, "", nullptr},
      {"HEAD", "/user/items", "member", "", 405, "", nullptr},
      {"HEAD", "/user/item/x", "member", "", 405, "", nullptr},
      {"HEAD", "/user/favorites", "member", "", 405, "", nullptr},
      {"HEAD", "/user/comments", "member", "", 405, "", nullptr},
      {"POST", "/user/items", "member", "", 404, "", nullptr},
      {"GET", "/user/item/delete", "member", "", 404, "", nullptr},
      {"GET", "/api/user/favorites/remove", "member", "", 404, "", nullptr},
      // The account pages and endpoints.
      {"GET", "/user/profile", "", "", 302, "/login?redirect=/user/profile", nullptr},
      {"POST", "/user/profile", "", "", 302, "/login?redirect=/user/profile", nullptr},
      {"GET", "/user/security", "", "", 302, "/login?redirect=/user/security", nullptr},
      {"POST", "/user/security", "", "", 302, "/login?redirect=/user/security", nullptr},
      {"GET", "/user/submit", "", "", 302, "/login?redirect=/user/submit", nullptr},
      {"POST", "/user/submit", "", "", 302, "/login?redirect=/user/submit", nullptr},
      {"GET", "/api/user/oauth/status", "", "", 401, "", "unauthorized"},
      {"POST", "/api/user/oauth/unlink", "", "", 401, "", "unauthorized"},
      {"POST", "/api/upload/presign", "", "", 401, "", pleaseLogin},
      {"POST", "/api/upload/complete", "", "", 401, "", pleaseLogin},
      {"POST", "/api/upload/delete", "", "", 401, "", pleaseLogin},
      {"HEAD", "/login", "", "", 405, "", nullptr},
      {"HEAD", "/register", "", "", 405, "", nullptr},
      {"HEAD", "/logout", "member", "", 405, "", nullptr},
      {"HEAD", "/oauth/start", "", "", 405, "", nullptr},
      {"HEAD", "/oauth/callback", "", "", 405, "", nullptr},
      {"HEAD", "/api/captcha/new", "", "", 405, "", nullptr},
      {"HEAD", "/api/v1/captcha/new", "", "", 405, "", nullptr},
      {"HEAD", "/user/profile", "member", "", 405, "", nullptr},
      {"HEAD", "/user/security", "member", "", 405, "", nullptr},
      {"HEAD", "/user/submit", "member", "", 405, "", nullptr},
      {"HEAD", "/api/user/oauth/status", "member", "", 405, "", nullptr},
      {"PUT", "/login", "", "", 404, "", nullptr},
      {"GET", "/api/user/oauth/unlink", "member", "", 404, "", nullptr},
      {"GET", "/api/upload/presign", "member", "", 404, "", nullptr},
      // Bodies over the cap.
      {"POST", "/api/user/favorites/remove", "member",
       R"({"item_ids": [1], "pad": ")" + std::string(65536, 'p') + "\"}", 400, "", "error_invalid_request"},
      {"POST", "/api/user/comments/delete", "member", R"({"comment_id": 1, "pad": ")" + std::string(4096, 'p') + "\"}",
       400, "", "error_invalid_request"},
      {"POST", "/api/upload/presign", "member", R"({"kind": "screenshot", "pad": ")" + std::string(16384, 'p') + "\"}",
       400, "", "error_invalid_request"},
  };
  for (const test::DeclaredAnswer& c : cases) expectDeclared(c);
}

// The install wizard's routes serve before there is a site (no request context): a read-only
// endpoint refuses HEAD, and the router refuses a method the table does not name.
TEST(InstallRoutes, MethodsAsTheTableDeclares) {
  http::Router router;
  ASSERT_TRUE(registerInstallRoutes(router));
  struct Case {
    const char* method;
    const char* path;
    int status;
  } cases[] = {
      {"HEAD", "/api/install/i18n", 405},
      {"HEAD", "/api/install/languages", 405},
      {"HEAD", "/api/install/database-options", 405},
      {"HEAD", "/api/install/check-config", 405},
      {"POST", "/api/install/i18n", 405},
      {"DELETE", "/api/install/languages", 405},
      {"POST", "/api/install/database-options", 405},
      {"PUT", "/api/install/check-config", 405},
      {"GET", "/api/install/import-database", 405},
      {"GET", "/api/install", 405},
  };
  for (const Case& c : cases) {
    http::Request req;
    req.method = c.method;
    req.path = req.rawPath = c.path;
    req.remoteAddr = "127.0.0.1:5000";
    http::Response res;
    router.handler()(req, res);
    EXPECT_EQ(res.status, c.status) << c.method << " " << c.path;
    if (std::string_view(c.method) == "HEAD") {
      EXPECT_EQ(res.body, "method\n") << c.path;
    }
  }
}

}  // namespace
}  // namespace vt
