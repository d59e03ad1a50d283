#pragma once
// The site's route table behind the locale and request-context layers, as a request meets it,
// on the install schema with an administrator and a member (test::AdminTest).
#include <gtest/gtest.h>

#include "admin/admin_fixture.h"
#include "app/routes.h"
#include "core/session/request_context.h"
#include "core/session/request_locale.h"

namespace vt::test {

class RouteTableTest : public AdminTest {
 protected:
  void SetUp() override {
    AdminTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    ASSERT_TRUE(RegisterRoutes(router, "."));
  }

  http::Response serve(http::Request req) {
    http::Response res;
    core::LocaleMiddleware(core::requestContextMiddleware(router.handler()))(req, res);
    return res;
  }

  int64_t count(const std::string& sql) {
    auto v = db->GetOnePrepared(sql);
    EXPECT_TRUE(v) << sql;
    return v ? db::toInt64(*v) : -1;
  }

  http::Router router;
};

}  // namespace vt::test
