/*
 * Drives the back-office screen for page texts, custom pages, footer links and compliance settings
 * through its two handlers, one that shows and one that saves. The action field of a post picks
 * the operation, and a post without one saves the texts of the selected page. A successful form
 * post redirects with a flag in the address that the next GET turns into a message; an ajax post
 * gets JSON instead. The tests then read the outcome back from the stores or from the screen.
 */
#include "sitepages/site_pages_screen.h"

#include <gtest/gtest.h>

#include <string>

#include "core/chrome/compliance_store.h"
#include "core/i18n/translate.h"
#include "core/session/request_context.h"
#include "platform/http/escape.h"
#include "sitepages/page_content.h"
#include "sitepages_fixture.h"

namespace vt::sitepages {

using namespace vt::core;

namespace {

class SitePagesScreenTest : public test::SitePagesPageTest {
 protected:
  // Picks the handler by method in place of the router, so no route contract is checked here. The
  // request is taken by value, which leaves the caller's copy untouched.
  static http::Response run(http::Request req) {
    LocaleBinding bound("en");
    SessionUser admin;
    admin.ID = 1;
    admin.Role = stores::UserRole::Administrator;
    // Neither screen reads the database: the context carries none.
    const RequestContext context(nullptr, nullptr, "en", {});
    const MemberContext ctx(context, admin);
    http::Response res;
    if (req.method == "POST") {
      adminSitePagesSave(req, res, ctx);
    } else {
      adminSitePages(req, res, ctx);
    }
    return res;
  }
  static http::Response get(const std::string& target) { return run(test::getRequest(target, "site.test")); }
  static http::Response submit(const std::string& target, const std::string& form, bool ajax = false) {
    // The ajax header is the only difference between the two kinds of post; address and fields are
    // the same, so differing replies come from that header.
    http::Request req = post(target, form);
    if (ajax) req.headers.set("X-Requested-With", "XMLHttpRequest");
    return run(req);
  }
  static bool has(const http::Response& res, const std::string& text) {
    return res.body.find(text) != std::string::npos;
  }
};

TEST_F(SitePagesScreenTest, TheSelectionFallsBackToTermsAndTheFallbackLocale) {
  struct Case {
    const char* target;
    const char* form;
    const char* page;
    const char* locale;
  };
  // The address is consulted before the form: with contact in the address and about in the form,
  // contact wins. Values are trimmed, so "+help+", which decodes to help between spaces, is
  // accepted, and ZH resolves to zh-cn. An unknown page or language falls back by itself to terms
  // or en.
  const Case cases[] = {
      {"/admin/site-pages", "", "terms", "en"},
      {"/admin/site-pages?page=secret&content_lang=xx", "", "terms", "en"},
      {"/admin/site-pages?page=+help+&content_lang=ZH", "", "help", "zh-cn"},
      {"/admin/site-pages", "page=about&content_lang=zh-cn", "about", "zh-cn"},
      {"/admin/site-pages?page=contact", "page=about", "contact", "en"},
  };
  for (const Case& c : cases) {
    // An empty form string makes the row a GET, and the parser then gets a null form. Otherwise
    // the pointer refers into req, which outlives the call.
    http::Request req = *c.form ? post(c.target, c.form) : test::getRequest(c.target);
    AdminSitePageSelection sel = parseAdminSitePageQuery(req, *c.form ? &req.form() : nullptr);
    EXPECT_EQ(sel.page, c.page) << c.target << " " << c.form;
    EXPECT_EQ(sel.locale, c.locale) << c.target << " " << c.form;
  }
  EXPECT_EQ(adminSitePagePreviewURL("help", "en"), "/help?vt_locale=en");
  // An unknown stem previews the home page, without a locale parameter.
  EXPECT_EQ(adminSitePagePreviewURL("secret", ""), "/");
}

TEST_F(SitePagesScreenTest, SavingPageTextsSanitisesRedirectsAndShowsTheMessage) {
  // The encoded title is two Chinese characters between spaces, which are trimmed before storing;
  // the body ends in a script, which is removed. The stored copy is checked, so the cleaning
  // happens on saving and not just on display.
  http::Response saved =
      submit("/admin/site-pages?page=about&content_lang=zh-cn",
             "field_page_title=+%E5%85%B3%E4%BA%8E+&field_page_body=%3Cp%3EHi%3C%2Fp%3E%3Cscript%3Ex()"
             "%3C%2Fscript%3E&field_page_description=d&field_page_keywords=k");
  // A 303 makes the browser fetch the screen with GET, so reloading it does not post the form
  // again.
  EXPECT_EQ(saved.status, 303);
  EXPECT_EQ(saved.headers.get("Location"), "/admin/site-pages?page=about&content_lang=zh-cn&saved=1");
  PageContent stored = EffectivePublicPageContent("zh-cn", "about");
  EXPECT_EQ(stored["page.title"], "关于");
  EXPECT_EQ(stored["page.body"], "<p>Hi</p>");

  http::Response page = get("/admin/site-pages?page=about&content_lang=zh-cn&saved=1&reset=1");
  EXPECT_EQ(page.status, 200);
  EXPECT_TRUE(has(page, "The page was saved.")) << "the first flag wins";
  EXPECT_TRUE(has(page, "value=\"关于\""));
  EXPECT_TRUE(has(page, "href=\"/about?vt_locale=zh-cn\"")) << "the preview address";

  http::Response ajax = submit("/admin/site-pages?page=about&content_lang=zh-cn", "field_page_title=Again", true);
  EXPECT_EQ(ajax.status, 200);
  EXPECT_EQ(ajax.body, "{\"message\":\"The page was saved.\",\"success\":true}\n");
}

TEST_F(SitePagesScreenTest, ARefusedSaveKeepsTheStoredTextsAndShowsTheReason) {
  const PageContent before{{"page.title", "Kept"}};
  ASSERT_TRUE(SavePublicPageOverlay("en", "help", &before));
  // One byte over the limit. The title alone would be acceptable, so finding "Kept" afterwards
  // proves that a refused body stops the whole save.
  const std::string tooLong = "field_page_title=New&field_page_body=" + std::string(kPublicPageBodyMaxBytes + 1, 'b');

  http::Response page = submit("/admin/site-pages?page=help&content_lang=en", tooLong);
  EXPECT_EQ(page.status, 200);
  EXPECT_TRUE(has(page, "正文超过 32KB 上限"));
  EXPECT_TRUE(has(page, "value=\"Kept\"")) << "the form shows the stored texts";

  // A refusal is still status 200 for ajax callers; they have to read the success field.
  http::Response ajax = submit("/admin/site-pages?page=help&content_lang=en", tooLong, true);
  EXPECT_EQ(ajax.status, 200);
  EXPECT_EQ(ajax.body, "{\"message\":\"正文超过 32KB 上限\",\"success\":false}\n");
  EXPECT_EQ(EffectivePublicPageContent("en", "help")["page.title"], "Kept");
}

// The steps run on one set of stores and depend on their order: the faq page created early is
// needed by the screen and footer checks and is deleted only after them.
TEST_F(SitePagesScreenTest, ResetCustomPagesFooterLinksAndCompliance) {
  const PageContent mine{{"page.title", "Mine"}};
  ASSERT_TRUE(SavePublicPageOverlay("en", "help", &mine));
  http::Response reset = submit("/admin/site-pages?page=help&content_lang=en", "action=reset", true);
  EXPECT_EQ(reset.body,
            "{\"message\":\"The page shows its language-pack text again.\",\"redirect\":\"/admin/site-pages?page=help"
            "\\u0026content_lang=en\\u0026reset=1\",\"success\":true}\n");
  EXPECT_FALSE(PublicPageOverlayConfigured("en", "help"));
  EXPECT_EQ(submit("/admin/site-pages?page=help", "action=reset").status, 303) << "nothing to reset is fine";

  // The stem is trimmed and lowercased, so " FAQ " becomes faq, and the label becomes the page
  // title in the language selected by the address.
  http::Response created =
      submit("/admin/site-pages?content_lang=zh-cn", "action=create_custom&custom_stem=+FAQ+&custom_label=Q");
  EXPECT_EQ(created.status, 303);
  EXPECT_EQ(created.headers.get("Location"),
            "/admin/site-pages?page=faq&content_lang=zh-cn&custom_created=1#sd-sitepages-public");
  EXPECT_EQ(EffectivePublicPageContent("zh-cn", "faq")["page.title"], "Q");

  http::Response reserved = submit("/admin/site-pages", "action=create_custom&custom_stem=login", true);
  EXPECT_EQ(reserved.body, "{\"message\":\"page stem is reserved\",\"success\":false}\n");

  http::Response screen = get("/admin/site-pages?page=faq");
  EXPECT_TRUE(has(screen, "name=\"nav_label_faq\""));
  EXPECT_TRUE(has(screen, "href=\"/faq\""));

  http::Response nav = submit("/admin/site-pages",
                              "action=save_nav&nav_enabled_help=1&nav_label_help=Support&nav_sort_help=x&"
                              "nav_enabled_faq=1&nav_sort_faq=5&nav_url_terms=https%3A%2F%2Fexample.org%2Ft");
  EXPECT_EQ(nav.status, 303);
  std::vector<SitePageNavItem> items = LoadSitePagesNav();
  // Five built-in pages plus faq; the stem refused above has left no entry.
  ASSERT_EQ(items.size(), 6u);
  // Sorted by the sort value, so 5 puts faq ahead of the built-in pages. Help sent "x" and terms
  // sent nothing, so they take 10 and 20 from their first and second positions. An empty URL field
  // gives the page's own path.
  EXPECT_EQ(items[0], (SitePageNavItem{"faq", true, "", "/faq", 5}));
  EXPECT_EQ(items[1], (SitePageNavItem{"help", true, "Support", "/help", 10})) << "a bad sort goes by position";
  EXPECT_EQ(items[2], (SitePageNavItem{"terms", false, "", "https://example.org/t", 20})) << "unticked is off";

  http::Response badNav = submit("/admin/site-pages", "action=save_nav&nav_url_help=javascript%3Aalert(1)", true);
  EXPECT_EQ(badNav.body, "{\"message\":\"unsafe url scheme\",\"success\":false}\n");

  http::Response deleted = submit("/admin/site-pages?content_lang=en", "action=delete_custom&page=faq");
  // The deleted page can no longer be selected, so the redirect goes to terms.
  EXPECT_EQ(deleted.headers.get("Location"),
            "/admin/site-pages?page=terms&content_lang=en&custom_deleted=1#sd-sitepages-public");
  EXPECT_FALSE(IsCustomPublicPageStem("faq"));

  http::Response compliance =
      submit("/admin/site-pages", "action=save_compliance&compliance_enabled=1&compliance_gdpr_link=Rights", true);
  EXPECT_EQ(compliance.body, "{\"message\":\"The compliance settings were saved.\",\"success\":true}\n");
  EXPECT_TRUE(LoadComplianceSettings().Enabled);
  EXPECT_EQ(LoadComplianceSettings().GDPRLink, "Rights");
}

}  // namespace
}  // namespace vt::sitepages
