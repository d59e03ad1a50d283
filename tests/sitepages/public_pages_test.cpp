/*
 * Calls the handlers of the public site pages, the old-address redirects, the sitemap and
 * robots.txt in process and searches the replies for text. Most tests first change what a page
 * should show, through the overlay, custom-page or compliance stores, and then request it, so they
 * cover the way from the store to the finished HTML. A page's text is looked up by locale and
 * stem, and missing parts are filled from further sources in a fixed order.
 */
#include "sitepages/public_pages.h"

#include <gtest/gtest.h>

#include <string>
#include <variant>

#include "core/chrome/compliance_store.h"
#include "core/config/config_store.h"
#include "core/i18n/translate.h"
#include "sitepages/crawler_files.h"
#include "sitepages/page_content.h"
#include "sitepages_fixture.h"
#include "support/request_context.h"

namespace vt::sitepages {

using namespace vt::db;
using namespace vt::core;

namespace {

class PublicPagesTest : public test::SitePagesPageTest {
 protected:
  // The handler as its route serves it (GET only, as the pages' routes): a method the route
  // refuses is the contract's reply. The pages read no database, and this fixture has none, so an
  // admitted request reaches the handler with the request's own context.
  static http::Response serve(const RouteHandler& handler, const std::string& target, const std::string& locale = "en",
                              const std::string& method = "GET",
                              const RouteContract& contract = RouteContract::visitor().only({"GET"})) {
    // The binding lasts until this function returns, so the handler runs entirely under the locale
    // that is also put in the request's context.
    LocaleBinding bound(locale);
    http::Request req = test::getRequest(target, "site.test");
    req.method = method;
    // Has to happen before the dispatch below, because the visitor branch dereferences the context
    // attached here.
    test::attachContext(req, GetDB(), locale, GetConfig());
    http::Response res;
    // Only a refused method goes through the contract wrapper, which writes the reply itself.
    // Otherwise the type held by the route handler decides the call: a VisitorHandler also
    // receives a RouteContext, a plain http::Handler just the request and response. std::get
    // throws if the handler holds some other type, so such a handler cannot pass unnoticed.
    if (!contract.admitsMethod(method)) {
      test::behindContract(handler, contract)(req, res);
    } else if (const auto* page = std::get_if<VisitorHandler>(&handler.target())) {
      (*page)(req, res, RouteContext(*requestContext(req)));
    } else {
      std::get<http::Handler>(handler.target())(req, res);
    }
    return res;
  }
  static bool has(const http::Response& res, const std::string& text) {
    return res.body.find(text) != std::string::npos;
  }
};

// Takes each page and locale through three steps: pack texts, a saved overlay, and the overlay's
// removal. The pack body is checked only for having a second-level heading, so its wording can
// change without touching this test; the titles are fixed by the table.
TEST_F(PublicPagesTest, EveryBuiltInPageShowsItsPackTextsInBothLanguagesAndAnOverlayWhenSaved) {
  struct Case {
    const char* stem;
    const char* en;
    const char* zh;
  };
  const Case cases[] = {{"help", "Help", "帮助"},
                        {"terms", "Terms of use", "用户协议"},
                        {"privacy", "Privacy policy", "隐私政策"},
                        {"contact", "Contact", "联系我们"},
                        {"about", "About", "关于我们"}};
  for (const Case& c : cases) {
    const std::string path = std::string("/") + c.stem;
    for (const auto& [locale, title] : {std::pair{"en", c.en}, std::pair{"zh-cn", c.zh}}) {
      SCOPED_TRACE(path + " " + locale);
      http::Response res = serve(HandlePublicSitePage, path, locale);
      EXPECT_EQ(res.status, 200);
      EXPECT_EQ(res.headers.get("Content-Type"), "text/html; charset=utf-8");
      EXPECT_TRUE(has(res, "<h1>" + std::string(title) + "</h1>")) << res.body.substr(0, 400);
      EXPECT_TRUE(has(res, "<meta property=\"og:title\" content=\"" + std::string(title) + "\">"));
      EXPECT_TRUE(has(res, "<h2>")) << "the pack body is shown";

      // The title carries the locale, as in "Edited zh-cn", so an overlay served in the wrong
      // language would fail the check.
      const PageContent mine{{"page.title", std::string("Edited ") + locale},
                             {"page.body", "<p>Own words</p>"},
                             {"page.description", "Own description"},
                             {"page.keywords", "own, words"}};
      ASSERT_TRUE(SavePublicPageOverlay(locale, c.stem, &mine));
      http::Response edited = serve(HandlePublicSitePage, path, locale);
      EXPECT_TRUE(has(edited, std::string("<h1>Edited ") + locale + "</h1>"));
      EXPECT_TRUE(has(edited, "<p>Own words</p>"));
      EXPECT_TRUE(has(edited, "<meta name=\"description\" content=\"Own description\">"));
      EXPECT_TRUE(has(edited, "<meta name=\"keywords\" content=\"own, words\">"));
      // Ends the round with the pack texts in force again, so no overlay outlives its own page and
      // locale.
      ASSERT_TRUE(DeletePublicPageOverlay(locale, c.stem));
    }
  }
}

// The two halves build on each other: the first blanks the Chinese title and gets the English
// pack's, the second blanks the English one too and is left with the stem. The body is never
// blank, so it comes from the overlay while only the title falls back; each text falls back on its
// own.
TEST_F(PublicPagesTest, BlankTextsFallBackToEnglishThenToTheStem) {
  const PageContent blankTitle{{"page.title", ""}, {"page.body", "<p>只有正文</p>"}};
  ASSERT_TRUE(SavePublicPageOverlay("zh-cn", "about", &blankTitle));
  http::Response zh = serve(HandlePublicSitePage, "/about", "zh-cn");
  EXPECT_TRUE(has(zh, "<h1>About</h1>"));
  EXPECT_TRUE(has(zh, "<p>只有正文</p>"));

  // Takes away the English title that answered for zh-cn above. Letter case tells the sources
  // apart: "About" comes from the pack, "about" is the stem.
  ASSERT_TRUE(SavePublicPageOverlay("en", "about", &blankTitle));
  http::Response en = serve(HandlePublicSitePage, "/about", "en");
  EXPECT_TRUE(has(en, "<h1>about</h1>")) << "the stem stands in for a title blank everywhere";
  EXPECT_TRUE(has(en, "<meta name=\"description\" content=\"about\">")) << "and for the description";
  EXPECT_FALSE(has(en, "<meta name=\"keywords\"")) << "blank keywords replace the site's";
}

TEST_F(PublicPagesTest, AdministratorHTMLIsSanitisedAndPrivacyGetsOnlyTheCurrentComplianceSections) {
  // One body is saved for both pages, so any difference between the replies comes from the stem
  // alone. It holds an event attribute and a script, which must go on both pages, and a section
  // with the id ccpa, which must go on privacy only.
  const PageContent body{
      {"page.body",
       "<p onclick=\"x()\">Hi</p><script>alert(1)</script><section id=\"ccpa\"><h2>Old CCPA</h2></section>"}};
  ASSERT_TRUE(SavePublicPageOverlay("en", "privacy", &body));
  ASSERT_TRUE(SavePublicPageOverlay("en", "help", &body));

  http::Response help = serve(HandlePublicSitePage, "/help");
  EXPECT_TRUE(has(help, "<p>Hi</p>"));
  EXPECT_FALSE(has(help, "alert(1)"));
  EXPECT_FALSE(has(help, "onclick"));
  EXPECT_TRUE(has(help, "Old CCPA")) << "only the privacy page drops compliance sections";

  // With compliance off, the stored section is dropped and nothing takes its place.
  http::Response off = serve(HandlePublicSitePage, "/privacy");
  EXPECT_TRUE(has(off, "<p>Hi</p>"));
  EXPECT_FALSE(has(off, "Old CCPA"));
  EXPECT_FALSE(has(off, "id=\"data-rights\""));

  // The saved page body stays as it was; only the settings change. The stored and the generated
  // section share the id ccpa, so the page must drop the first and add the second, or the id would
  // appear twice.
  ASSERT_TRUE(SaveComplianceSettings(true, "Rights", "Your data rights", "<p>Ask us.</p>", "California",
                                     "California privacy", "<p>No sale.</p>", "Cookies", "We use cookies."));
  http::Response on = serve(HandlePublicSitePage, "/privacy");
  EXPECT_TRUE(has(on, "<section id=\"data-rights\"><h2>Your data rights</h2><p>Ask us.</p></section>"));
  EXPECT_TRUE(has(on, "<section id=\"ccpa\"><h2>California privacy</h2><p>No sale.</p></section>"));
  EXPECT_FALSE(has(on, "Old CCPA"));
}

// Follows one custom page from creation to removal, with the refusals checked while it exists, so
// that a 404 for another address cannot be put down to an empty store.
TEST_F(PublicPagesTest, CustomPagesMethodsAndUnknownAddresses) {
  ASSERT_TRUE(CreateCustomPublicPage("faq", "Questions", "en"));
  http::Response faq = serve(HandlePublicCustomSitePage, "/faq");
  EXPECT_EQ(faq.status, 200);
  EXPECT_TRUE(has(faq, "<h1>Questions</h1>"));
  EXPECT_TRUE(has(serve(HandlePublicCustomSitePage, "/FAQ"), "<h1>Questions</h1>"))
      << "capitals in the address find the page's texts";

  struct Case {
    RouteHandler handler;
    const char* target;
    const char* method;
    int status;
    // Used by the rows that name no contract. It refuses HEAD and POST before the handler is
    // reached, while rows with customRoute let the handler judge the method.
    RouteContract contract = RouteContract::visitor().only({"GET"});
  };
  const RouteContract customRoute = RouteContract::visitor();  // GET /{stem} decides HEAD itself
  // Each handler answers only for its own stems: /help is unknown to the custom handler and
  // /secret to the built-in one. For HEAD the custom handler gives 405 for the existing faq but
  // 404 for nothing-here, so whether the page exists counts before the method does.
  const Case cases[] = {
      {HandlePublicSitePage, "/help", "HEAD", 405},
      {HandlePublicSitePage, "/help", "POST", 405},
      {HandlePublicCustomSitePage, "/faq", "HEAD", 405, customRoute},
      {HandlePublicCustomSitePage, "/nothing-here", "GET", 404},
      {HandlePublicCustomSitePage, "/nothing-here", "HEAD", 404, customRoute},
      {HandlePublicCustomSitePage, "/faq/more", "GET", 404},
      {HandlePublicCustomSitePage, "/help", "GET", 404},
      {HandlePublicCustomSitePage, "/", "GET", 404},
      {HandlePublicSitePage, "/secret", "GET", 404},
  };
  for (const Case& c : cases) {
    http::Response res = serve(c.handler, c.target, "en", c.method, c.contract);
    EXPECT_EQ(res.status, c.status) << c.method << " " << c.target;
    // The body is the same whether the contract refused, as for /help, or the handler did, as for
    // /faq.
    if (c.status == 405) {
      EXPECT_EQ(res.body, "method\n");
    }
  }

  // The very next request must already miss the page, so a deleted page may not be served from
  // memory.
  ASSERT_TRUE(DeleteCustomPublicPage("faq"));
  EXPECT_EQ(serve(HandlePublicCustomSitePage, "/faq").status, 404);
}

// The status is 302, a temporary redirect, and the Location is a bare path without a host.
TEST_F(PublicPagesTest, OldAddressesRedirect) {
  http::Response terms = serve(HandlePageTermsRedirect, "/page/terms");
  EXPECT_EQ(terms.status, 302);
  EXPECT_EQ(terms.headers.get("Location"), "/terms");
  http::Response privacy = serve(HandlePagePrivacyRedirect, "/page/privacy");
  EXPECT_EQ(privacy.status, 302);
  EXPECT_EQ(privacy.headers.get("Location"), "/privacy");
}

TEST_F(PublicPagesTest, RobotsAndSitemapFollowTheOriginAndTheCustomPages) {
  const std::string sitemapHead =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<urlset xmlns=\"http://www.sitemaps.org/schemas/sitemap/0.9\">\n";
  // The origin contains an ampersand to show where escaping happens: the sitemap is XML and must
  // write it as an entity, while robots.txt is plain text and keeps it unchanged.
  std::string fixed;
  for (const char* path :
       {"/", "/source", "/articles", "/announcements", "/help", "/terms", "/privacy", "/contact", "/about"}) {
    fixed += std::string("  <url><loc>https://a.test&amp;b") + path + "</loc></url>\n";
  }
  EXPECT_EQ(sitemapXMLBody("https://a.test&b"), sitemapHead + fixed + "</urlset>\n");
  EXPECT_EQ(robotsTxtBody("https://a.test&b"),
            "# Vantrel\nUser-agent: *\nAllow: /\nDisallow: /admin\nDisallow: /user/\nDisallow: /api/\n"
            "Disallow: /install\nDisallow: /login\nDisallow: /register\nDisallow: /logout\n\n"
            "Sitemap: https://a.test&b/sitemap.xml\n");
  // Each input character is escaped once; the ampersands that begin the new entities are not
  // escaped again.
  EXPECT_EQ(xmlEscapeSEO("<a href='x'>\"&\"</a>"), "&lt;a href=&apos;x&apos;&gt;&quot;&amp;&quot;&lt;/a&gt;");

  // Created in the order jobs, faq, which is not alphabetical, so the expected output below proves
  // that the list order is kept. The blank labels do not keep the pages out of the sitemap.
  ASSERT_TRUE(CreateCustomPublicPage("jobs", "", "en"));
  ASSERT_TRUE(CreateCustomPublicPage("faq", "", "en"));
  EXPECT_EQ(sitemapXMLBody(""), sitemapHead +
                                    "  <url><loc>/</loc></url>\n  <url><loc>/source</loc></url>\n"
                                    "  <url><loc>/articles</loc></url>\n  <url><loc>/announcements</loc></url>\n"
                                    "  <url><loc>/help</loc></url>\n  <url><loc>/terms</loc></url>\n"
                                    "  <url><loc>/privacy</loc></url>\n  <url><loc>/contact</loc></url>\n"
                                    "  <url><loc>/about</loc></url>\n  <url><loc>/jobs</loc></url>\n"
                                    "  <url><loc>/faq</loc></url>\n</urlset>\n")
      << "custom pages follow in list order; no host gives bare paths";

  auto origin = [](const http::Request& req) { return "http://" + req.host; };
  struct Case {
    http::Handler handler;
    const char* type;
  };
  for (const Case& c : {Case{HandleSitemapXML(origin), "application/xml; charset=utf-8"},
                        Case{HandleRobotsTxt(origin), "text/plain; charset=utf-8"}}) {
    // The handlers are called directly, with no server to strip a body, so they must leave it
    // empty for HEAD themselves while sending the same status and headers as for GET.
    for (const char* method : {"GET", "HEAD"}) {
      http::Request req = test::getRequest("/x?ignored=1", "site.test");
      req.method = method;
      http::Response res;
      c.handler(req, res);
      EXPECT_EQ(res.status, 200);
      EXPECT_EQ(res.headers.get("Content-Type"), c.type);
      EXPECT_EQ(res.headers.get("Cache-Control"), "public, max-age=3600");
      EXPECT_EQ(res.body.empty(), std::string(method) == "HEAD") << method;
      if (!res.body.empty()) {
        EXPECT_NE(res.body.find("http://site.test/"), std::string::npos);
      }
    }
  }
}

}  // namespace
}  // namespace vt::sitepages
