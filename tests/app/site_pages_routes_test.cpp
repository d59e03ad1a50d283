/*
 * Sends requests in-process, with no socket, through the locale layer, the request context and the
 * site's route table, then checks status, body and headers. The custom pages, footer links and
 * compliance settings sit in caches that belong to the process, not to the fixture, so they are
 * emptied before and after each test. Writes go in by POST as an administrator and are read back
 * through the public addresses.
 */
#include <gtest/gtest.h>

#include <string>

#include "admin/admin_fixture.h"
#include "app/routes.h"
#include "core/chrome/compliance_store.h"
#include "core/chrome/footer_nav_store.h"
#include "core/chrome/public_page_stems.h"
#include "core/session/request_context.h"
#include "core/session/request_locale.h"
#include "sitepages/custom_pages.h"

namespace vt {

using namespace sitepages;
using namespace core;

namespace {

// The public pages, crawler files and site-pages screens through the site's real route table.
class SitePagesRoutesTest : public test::AdminTest {
 protected:
  void SetUp() override {
    test::AdminTest::SetUp();
    // A skip or fatal failure in the base SetUp only returns from that function, so without this
    // check the lines below would run on a half-built fixture.
    if (IsSkipped() || HasFatalFailure()) return;
    InstallCustomPublicPagesHook();
    resetState();
    ASSERT_TRUE(RegisterRoutes(router, "."));
  }
  void TearDown() override {
    resetState();
    SetCustomPublicPagesSource(nullptr);
    test::AdminTest::TearDown();
  }
  static void resetState() {
    resetSitePagesCustomCacheForTest();
    resetSitePagesNavCacheForTest();
    resetComplianceCacheForTest();
  }

  http::Response serve(http::Request req) {
    http::Response res;
    // The locale layer is outermost and can answer before the router is reached, as the 302 for
    // /about?vt_locale=en shows. The request is taken by value, so a test can change its own copy
    // and serve it again.
    LocaleMiddleware(requestContextMiddleware(router.handler(), *siteWork))(req, res);
    return res;
  }
  static bool has(const http::Response& res, const std::string& text) {
    return res.body.find(text) != std::string::npos;
  }

  http::Router router;
};

TEST_F(SitePagesRoutesTest, LiteralPagesOutrankTheCustomPatternAndUnknownAddressesGetTheNotFoundPage) {
  struct Case {
    const char* method;
    const char* target;
    int status;
    const char* text;
  };
  const Case cases[] = {
      {"GET", "/about?vt_locale=en", 302, ""},  // the locale layer drops the parameter first
      {"GET", "/about", 200, "<h1>About</h1>"},
      {"GET", "/help", 200, "href=\"/terms\""},  // the footer links every page
      {"HEAD", "/help", 405, "method"},
      {"GET", "/nothing-here", 404, ""},
      {"HEAD", "/nothing-here", 404, ""},
      {"GET", "/two/segments", 404, ""},
      {"GET", "/page/terms", 302, ""},
      {"GET", "/page/privacy", 302, ""},
      {"HEAD", "/robots.txt", 200, ""},
      {"GET", "/robots.txt", 200, "Sitemap: http://site.test/sitemap.xml"},
  };
  for (const Case& c : cases) {
    http::Response res = serve(request(c.method, c.target));
    EXPECT_EQ(res.status, c.status) << c.method << " " << c.target;
    EXPECT_TRUE(has(res, c.text)) << c.method << " " << c.target;
  }
  // The table compares only status and body, so the redirect's destination is checked here.
  EXPECT_EQ(serve(request("GET", "/page/privacy")).headers.get("Location"), "/privacy");
  EXPECT_EQ(serve(request("HEAD", "/sitemap.xml")).body, "");
}

TEST_F(SitePagesRoutesTest, AnAdministratorsCustomPageIsServedLinkedAndListed) {
  http::Response created = serve(request("POST", "/admin/site-pages?content_lang=en", "boss",
                                         "action=create_custom&custom_stem=faq&custom_label=Questions"));
  ASSERT_EQ(created.status, 303) << created.body;
  EXPECT_EQ(actionLog().back(), "submit.post|admin|/admin/site-pages?content_lang=en");

  // No cache is reset after the POST: the write itself has to make the page, its footer link and
  // its sitemap entry visible to the next requests.
  http::Response page = serve(request("GET", "/faq"));
  EXPECT_EQ(page.status, 200);
  EXPECT_TRUE(has(page, "<h1>Questions</h1>"));
  EXPECT_TRUE(has(page, "href=\"/faq\">Questions</a>")) << "the footer links the new page";
  EXPECT_EQ(serve(request("HEAD", "/faq")).status, 405);
  EXPECT_TRUE(has(serve(request("GET", "/sitemap.xml")), "<url><loc>http://site.test/faq</loc></url>"));

  ASSERT_EQ(serve(request("POST", "/admin/site-pages", "boss", "action=delete_custom&page=faq")).status, 303);
  EXPECT_EQ(serve(request("GET", "/faq")).status, 404);
}

TEST_F(SitePagesRoutesTest, CrawlerFilesUseTheTrustedProxysHttpsOrigin) {
  http::Request req = request("GET", "/sitemap.xml");
  // Set by hand, since this request crosses no connection whose peer could be matched against a
  // list of proxies.
  req.viaTrustedProxy = true;
  req.headers.set("X-Forwarded-Proto", "https");
  req.headers.set("X-Forwarded-Host", "public.example");
  EXPECT_TRUE(has(serve(req), "<url><loc>https://public.example/about</loc></url>"));
  // All three forms of the address must change together, or the request would still partly name
  // the sitemap. The forwarding headers stay in place from above.
  req.target = req.path = req.rawPath = "/robots.txt";
  EXPECT_TRUE(has(serve(req), "Sitemap: https://public.example/sitemap.xml\n"));
}

TEST_F(SitePagesRoutesTest, TheScreensAnswerAdministratorsOnly) {
  EXPECT_EQ(serve(request("GET", "/admin/site-pages", "boss")).status, 200);
  http::Response agreement = serve(request("GET", "/admin/product-agreement", "boss"));
  EXPECT_EQ(agreement.status, 200);
  EXPECT_TRUE(has(agreement, "aria-current=\"page\"")) << "the menu marks the screen";
  // Even an administrator gets 405 here: this address takes no POST, so the status is about the
  // method and not the right.
  EXPECT_EQ(serve(request("POST", "/admin/product-agreement", "boss")).status, 405);
  EXPECT_EQ(serve(request("GET", "/admin/site-pages", "member")).status, 403);
  EXPECT_EQ(serve(request("GET", "/admin/product-agreement")).status, 302);
}

}  // namespace
}  // namespace vt
