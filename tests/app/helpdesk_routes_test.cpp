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
  const test::DeclaredAnswer cases[] = {
      {"GET", "/user/tickets", "", "", 302, "/login?redirect=/user/tickets", nullptr},
      {"POST", "/user/tickets", "member", "", 405, "", nullptr},
      {"GET", "/api/user/ticket/list", "", "", 401, "", "please_login"},
      {"GET", "/api/user/ticket/create", "member", "", 405, "", nullptr},
      {"POST", "/api/user/ticket/detail", "member", "", 405, "", nullptr},
      {"GET", "/api/admin/ticket/unread-count", "", "", 401, "", "please_login"},
      {"GET", "/api/admin/ticket/unread-count", "member", "", 403, "", "无权访问"},
      {"POST", "/api/admin/ticket/unread-count", "boss", "", 405, "", nullptr},
      {"GET", "/api/admin/ticket/unread-count", "boss", "", 200, "", nullptr},
      {"GET", "/api/admin/notify/summary", "", "", 401, "", "please_login"},
      {"GET", "/api/admin/notify/summary", "member", "", 403, "", "无权访问"},
      {"GET", "/api/admin/notify/summary", "boss", "", 200, "", nullptr},
      {"POST", "/admin/tickets", "boss", "", 405, "", nullptr},
      {"GET", "/admin/tickets/reply", "boss", "", 404, "", nullptr},
      {"POST", "/admin/source-inquiries", "boss", "", 405, "", nullptr},
      {"POST", "/api/source/inquiry", "", std::string(16385, ' '), 400, "", "error_invalid_request"},
  };
  for (const test::DeclaredAnswer& c : cases) expectDeclared(c);
}

}  // namespace
}  // namespace vt
