#include <gtest/gtest.h>

#include "app/route_table_fixture.h"
#include "catalogue/item_test_support.h"
#include "core/i18n/translate.h"

namespace vt {

using namespace core;

namespace {

// The catalogue's pages and endpoints through the site's route table: the methods each takes, the
// callers it admits and the bodies it reads are the table's to answer, before any handler reads
// the catalogue (so these hold on an empty one).
class CatalogueRoutesTest : public test::RouteTableTest {};

TEST_F(CatalogueRoutesTest, TheTableAnswersMethodsCallersAndBodies) {
  // Well-formed records over the route's cap: refused unread, not for what they say.
  const auto padded = [](std::string fields, size_t size) {
    fields += R"(, "pad": ")";
    return fields + std::string(size - fields.size() - 2, 'x') + R"("})";
  };
  const std::string comment = padded(R"({"content": "hello", "captcha_key": "k", "captcha": "c")", 16385);
  const test::DeclaredAnswer cases[] = {
      {"GET", "/", "", "", 200, "", nullptr},
      {"HEAD", "/", "", "", 200, "", nullptr},
      {"POST", "/", "", "", 405, "", nullptr},
      {"GET", "/nosuch/page", "", "", 404, "", nullptr},
      // A method a page's pattern does not name reaches the not-found page of the catch-all.
      {"POST", "/source", "", "", 404, "", nullptr},
      {"POST", "/api/qrcode?data=x", "", "", 404, "", nullptr},
      {"GET", "/api/qrcode?data=x", "", "", 200, "", nullptr},
      {"HEAD", "/api/qrcode?data=x", "", "", 405, "", nullptr},
      {"HEAD", "/api/item/2/archive/tree", "", "", 405, "", nullptr},
      {"HEAD", "/api/tags/published-counts?tags=go", "", "", 405, "", nullptr},
      {"PUT", "/api/tags/published-counts?tags=go", "", "", 404, "", nullptr},
      {"HEAD", "/page/download-blocked", "", "", 405, "", nullptr},
      {"HEAD", "/soft/abc/download", "", "", 405, "", nullptr},
      {"POST", "/api/item/favorite", "", "{}", 401, "", "please_login"},
      {"POST", "/api/item/favorite", "member", padded(R"({"item_id": 2)", 4097), 400, "", "error_invalid_request"},
      {"POST", "/api/item/2/report", "", "{}", 401, "", "please_login"},
      {"POST", "/api/item/2/report", "member", padded(R"({"reason": "spam")", 6145), 400, "", "error_invalid_request"},
      {"POST", "/api/item/2/comment", "", "{}", 401, "", "please_login"},
      {"POST", "/api/item/2/comment", "member", comment, 400, "", "error_invalid_request"},
      {"POST", "/api/article/abc/comment", "member", comment, 400, "", "error_invalid_request"},
  };
  for (const test::DeclaredAnswer& c : cases) expectDeclared(c);
}

}  // namespace
}  // namespace vt
