#include <gtest/gtest.h>

#include "app/route_table_fixture.h"
#include "catalogue/item_test_support.h"
#include "core/i18n/translate.h"
#include "core/session/request_locale.h"

namespace vt {

using namespace core;

namespace {

using ArticleRoutesTest = test::RouteTableTest;

// What the table declares for the article pages and the editor answers before any handler:
// visitors are sent to the login page or told in JSON, methods the table does not name reach the
// 404 page (HEAD where a read is named), and bodies over a route's cap get the route's refusal.
TEST_F(ArticleRoutesTest, VisitorsMethodsAndBodiesAsTheTableDeclares) {
  const char* pleaseLogin = "please_login";
  const char* invalid = "error_invalid_request";
  const test::DeclaredAnswer cases[] = {
      {"GET", "/user/articles", "", "", 302, "/login?redirect=/user/articles", nullptr},
      {"GET", "/user/article-favorites", "", "", 302, "/login?redirect=/user/article-favorites", nullptr},
      {"GET", "/user/article/submit", "", "", 302, "/login?redirect=/user/article/submit", nullptr},
      {"POST", "/user/article/submit", "", "action=draft", 302, "/login?redirect=/user/article/submit", nullptr},
      {"POST", "/user/article/delete", "", "id=1", 401, "", pleaseLogin},
      {"POST", "/api/article/favorite", "", R"({"article_id": 1})", 401, "", pleaseLogin},
      {"POST", "/api/user/article-favorites/remove", "", R"({"article_ids": [1]})", 401, "", pleaseLogin},
      {"GET", "/api/article/drelmo/config", "", "", 401, "", pleaseLogin},
      {"POST", "/api/article/drelmo/init", "", "{}", 401, "", pleaseLogin},
      {"HEAD", "/articles", "", "", 200, "", nullptr},
      {"HEAD", "/user/articles", "member", "", 200, "", nullptr},
      {"POST", "/articles", "member", "", 404, "", nullptr},
      {"POST", "/article/abc", "member", "", 404, "", nullptr},
      {"GET", "/api/article/favorite", "member", "", 404, "", nullptr},
      {"HEAD", "/api/article/drelmo/config", "member", "", 405, "", nullptr},
      {"POST", "/api/article/favorite", "member", R"({"article_id": 1, "pad": ")" + std::string(4096, 'p') + R"("})",
       400, "", invalid},
      {"POST", "/api/user/article-favorites/remove", "member",
       R"({"article_ids": [1], "pad": ")" + std::string(8192, 'p') + R"("})", 400, "", invalid},
  };
  for (const test::DeclaredAnswer& c : cases) expectDeclared(c);
  EXPECT_EQ(count("SELECT COUNT(*) FROM vt_article_favorites"), 0);
}

}  // namespace
}  // namespace vt
