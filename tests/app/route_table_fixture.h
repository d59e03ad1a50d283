#pragma once
// The site's route table behind the locale and request-context layers, as a request meets it,
// on the install schema with an administrator and a member (test::AdminTest).
#include <gtest/gtest.h>

#include <string>

#include "admin/admin_fixture.h"
#include "app/routes.h"
#include "catalogue/item_test_support.h"
#include "core/i18n/translate.h"
#include "core/session/request_context.h"
#include "core/session/request_locale.h"

namespace vt::test {

// One request through the table and what it must be answered.
struct DeclaredAnswer {
  const char* method;
  const char* target;
  const char* user;  // "" for a visitor, else one of the fixture's accounts
  std::string body;  // JSON when it starts with "{", else a form
  int status;
  std::string location;    // where a redirect leads; "" for none
  const char* message;     // the key of a JSON message, when given
  std::string exact = {};  // the whole body, when given
};

class RouteTableTest : public AdminTest {
 protected:
  void SetUp() override {
    AdminTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    ASSERT_TRUE(RegisterRoutes(router, "."));
  }

  http::Response serve(http::Request req) {
    http::Response res;
    core::LocaleMiddleware(core::requestContextMiddleware(router.handler(), *siteWork))(req, res);
    return res;
  }

  void expectDeclared(const DeclaredAnswer& c) {
    http::Request req = request(c.method, c.target, c.user);
    req.body = c.body;
    if (!c.body.empty()) {
      req.headers.set("Content-Type",
                      c.body.starts_with("{") ? "application/json" : "application/x-www-form-urlencoded");
    }
    core::LocaleBinding bound(core::ResolveLocale(&req));
    http::Response res = serve(std::move(req));
    SCOPED_TRACE(std::string(c.method) + " " + c.target + " as " + (*c.user ? c.user : "visitor"));
    EXPECT_EQ(res.status, c.status) << res.body.substr(0, 200);
    EXPECT_EQ(res.headers.get("Location"), c.location);
    if (c.status == 405) {
      EXPECT_EQ(res.body, "method\n");
    }
    if (!c.exact.empty()) {
      EXPECT_EQ(res.body, c.exact);
    }
    if (c.message) {
      EXPECT_EQ(jsonMember(res.body, "message"), core::T(c.message));
    }
  }

  int64_t count(const std::string& sql) {
    auto v = db->GetOnePrepared(sql);
    EXPECT_TRUE(v) << sql;
    return v ? db::toInt64(*v) : -1;
  }

  http::Router router;
};

}  // namespace vt::test
