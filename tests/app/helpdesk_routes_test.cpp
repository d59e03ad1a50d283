#include <gtest/gtest.h>

#include "app/route_table_fixture.h"
#include "catalogue/item_test_support.h"
#include "core/i18n/translate.h"

namespace vt {

using namespace core;

namespace {

// The support desk and the back office's counters through the site's route table: who may call
// them, the methods each takes and the bodies it reads are the table's to answer.
class HelpdeskRoutesTest : public test::RouteTableTest {};

TEST_F(HelpdeskRoutesTest, TheTableAnswersCallersMethodsAndBodies) {
  struct Case {
    const char* method;
    const char* target;
    const char* user;
    std::string body;
    int status;
    std::string exact;     // the whole body, when given
    const char* message;   // the key (or text) of a JSON message, when given
    std::string location;  // for a redirect
  } cases[] = {
      {"GET", "/user/tickets", "", "", 302, "", nullptr, "/login?redirect=/user/tickets"},
      {"POST", "/user/tickets", "member", "", 405, "method\n", nullptr, ""},
      {"GET", "/api/user/ticket/list", "", "", 401, "", "please_login", ""},
      {"GET", "/api/user/ticket/create", "member", "", 405, "method\n", nullptr, ""},
      {"POST", "/api/user/ticket/detail", "member", "", 405, "method\n", nullptr, ""},
      {"GET", "/api/admin/ticket/unread-count", "", "", 401, "", "please_login", ""},
      {"GET", "/api/admin/ticket/unread-count", "member", "", 403, "", "无权访问", ""},
      {"POST", "/api/admin/ticket/unread-count", "boss", "", 405, "method\n", nullptr, ""},
      {"GET", "/api/admin/ticket/unread-count", "boss", "", 200, "", nullptr, ""},
      {"GET", "/api/admin/notify/summary", "", "", 401, "", "please_login", ""},
      {"GET", "/api/admin/notify/summary", "member", "", 403, "", "无权访问", ""},
      {"GET", "/api/admin/notify/summary", "boss", "", 200, "", nullptr, ""},
      {"POST", "/admin/tickets", "boss", "", 405, "method\n", nullptr, ""},
      {"GET", "/admin/tickets/reply", "boss", "", 404, "", nullptr, ""},
      {"POST", "/admin/source-inquiries", "boss", "", 405, "method\n", nullptr, ""},
      {"POST", "/api/source/inquiry", "", std::string(16385, ' '), 400, "", "error_invalid_request", ""},
  };
  for (const Case& c : cases) {
    http::Request req = request(c.method, c.target, c.user);
    req.body = c.body;
    LocaleBinding bound(ResolveLocale(&req));
    http::Response res = serve(std::move(req));
    SCOPED_TRACE(std::string(c.method) + " " + c.target + " as " + (*c.user ? c.user : "visitor"));
    EXPECT_EQ(res.status, c.status) << res.body.substr(0, 200);
    if (!c.exact.empty()) {
      EXPECT_EQ(res.body, c.exact);
    }
    if (c.message) {
      EXPECT_EQ(test::jsonMember(res.body, "message"), T(c.message));
    }
    EXPECT_EQ(res.headers.get("Location"), c.location);
  }
}

}  // namespace
}  // namespace vt
