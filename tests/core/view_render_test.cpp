/*
 * Renders real pages and error replies and checks status, headers and body text. RenderPages works
 * without a database and loads the locales and templates before each test, while
 * RenderWithDatabase adds signed-in users and announcements. A request takes its user and
 * configuration from the context attached to it, and its texts from the locale bound to the
 * thread, so the helpers set both before rendering. The later tests send errors through
 * respondError, which chooses page or JSON from the request and the status from the kind of error
 * or the state of the database.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "core/config/site_texts.h"
#include "core/i18n/catalog.h"
#include "core/i18n/locale_code.h"
#include "core/i18n/site_language.h"
#include "core/i18n/translate.h"
#include "core/session/login_session.h"
#include "core/view/error_reply.h"
#include "core/view/render.h"
#include "core/view/template_set.h"
#include "platform/http/escape.h"
#include "session_fixture.h"
#include "support/repo_root.h"
#include "support/request_context.h"
#include "support/scoped_workdir.h"

namespace vt::core {

using namespace db;

namespace {

using test::RepoRoot;
using test::sourceDir;

// A bare browser request without cookies or a context; a test that needs a user or a configuration
// attaches them itself. The query is left empty, so target, path and rawPath are the same text.
http::Request get(std::string path) {
  http::Request req;
  req.method = "GET";
  req.path = path;
  req.target = path;
  req.rawPath = path;
  req.host = "example.test";
  req.remoteAddr = "198.51.100.7:50123";
  return req;
}

// Pages differ by visitor, so shared caches may not keep them, and a browser has to ask again
// before reusing one.
void expectPageHeaders(const http::Response& res) {
  EXPECT_EQ(res.headers.get("Content-Type"), "text/html; charset=utf-8");
  EXPECT_EQ(res.headers.get("Cache-Control"), "private, no-cache");
  EXPECT_EQ(res.headers.get("Vary"), "Cookie");
}

bool contains(const std::string& body, std::string_view part) { return body.find(part) != std::string::npos; }

class RenderPages : public ::testing::Test {
 protected:
  void SetUp() override {
    if (sourceDir().empty()) GTEST_SKIP() << "VANTREL_SOURCE_DIR is not set";
    // Set up before the locales and templates are loaded, which both steps below depend on. root_
    // is optional so that a skipped test never creates it.
    root_.emplace();
    ASSERT_TRUE(InitLocales());
    auto loaded = ReloadTemplates();
    ASSERT_TRUE(loaded) << loaded.error().message;
  }

  http::Response notFound(const std::string& path, const char* locale = "en") {
    LocaleBinding bound(locale);
    http::Response res;
    http::Request req = get(path);
    // The null database makes the request a visitor's. GetConfig() is read on each call, so a
    // configuration put in place by ScopedSiteConfig reaches the page.
    test::attachContext(req, nullptr, locale, GetConfig());
    renderNotFound(req, res);
    return res;
  }

  std::optional<RepoRoot> root_;
};

// Runs without a database: the session user and the navigation announcements are simply absent.
TEST_F(RenderPages, NotFoundPageCarriesPathHeadersAndVisitorChrome) {
  http::Response res = notFound("/no/such/page");
  EXPECT_EQ(res.status, 404);
  expectPageHeaders(res);
  const std::string& body = res.body;
  EXPECT_TRUE(body.starts_with("<!DOCTYPE html>"));
  EXPECT_TRUE(contains(body, "<html lang=\"en\">"));
  EXPECT_TRUE(contains(body, "<title>Page not found - ")) << body.substr(0, 400);
  EXPECT_TRUE(contains(body, "<code class=\"error-path\""));
  EXPECT_TRUE(contains(body, ">/no/such/page</code>"));
  // The apostrophe appears as &#39; because translated texts are escaped like any other value;
  // searches for texts with special characters have to allow for that.
  EXPECT_TRUE(contains(body, "We can&#39;t find that page"));
  EXPECT_TRUE(contains(body, "name=\"description\" content=\"The page you are looking for"));
  EXPECT_TRUE(contains(body, "name=\"keywords\" content=\"404, page not found\""));
  EXPECT_TRUE(contains(body, "href=\"/login\"")) << "a visitor gets the login link";
  EXPECT_FALSE(contains(body, "user-menu"));
  EXPECT_FALSE(contains(body, "announce-bar"));
  EXPECT_TRUE(contains(body, "/static/css/site.css?v="));
  EXPECT_FALSE(contains(body, "{{")) << "no template text leaks into the page";
}

TEST_F(RenderPages, AdminBackLinkOnlyUnderAdminPaths) {
  struct Case {
    const char* path;
    bool adminBack;
  } cases[] = {
      {"/admin/nothing", true}, {"/administration", true}, {"/admin", true}, {"/adm", false}, {"/x/admin", false}};
  for (const Case& c : cases) {
    http::Response res = notFound(c.path);
    EXPECT_EQ(res.status, 404) << c.path;
    expectPageHeaders(res);
    EXPECT_EQ(contains(res.body, ">Back to admin</a>"), c.adminBack) << c.path;
  }
}

TEST_F(RenderPages, ErrorPathIsEscaped) {
  // The path first closes an attribute with a quote and then opens a script element, so it would
  // break out of either place if it were written unescaped.
  http::Response res = notFound("/\"><script>alert(1)</script>");
  EXPECT_EQ(res.status, 404);
  EXPECT_FALSE(contains(res.body, "<script>alert(1)"));
  EXPECT_TRUE(contains(res.body, "&lt;script&gt;alert(1)&lt;/script&gt;"));
}

TEST_F(RenderPages, ChinesePageUsesChineseTextsAndLanguageAttribute) {
  // The locale code is lower case, but the lang attribute uses the form zh-CN.
  http::Response res = notFound("/missing", "zh-cn");
  EXPECT_EQ(res.status, 404);
  EXPECT_TRUE(contains(res.body, "<html lang=\"zh-CN\">"));
  EXPECT_TRUE(contains(res.body, "<title>页面未找到 - "));
  EXPECT_TRUE(contains(res.body, "找不到这个页面"));
  EXPECT_TRUE(contains(res.body, ">登录</a>"));
}

TEST_F(RenderPages, FooterPutsAnnouncementsRightAfterHelp) {
  http::Response res = notFound("/missing");
  size_t help = res.body.find("href=\"/help\">Help</a>");
  size_t announcements = res.body.find("href=\"/announcements\">Announcements</a>");
  size_t terms = res.body.find("href=\"/terms\">Terms</a>");
  // All three links must be found before their positions are compared: npos is the largest size_t,
  // so a missing link could otherwise pass as coming last.
  ASSERT_NE(help, std::string::npos);
  ASSERT_NE(announcements, std::string::npos);
  ASSERT_NE(terms, std::string::npos);
  EXPECT_LT(help, announcements);
  EXPECT_LT(announcements, terms);
}

TEST_F(RenderPages, LanguageSwitcherFollowsTheSwitchFlag) {
  // Renders the same page for the same request each time, so the difference between the two
  // results comes from the flag alone.
  auto home = [] {
    LocaleBinding bound("en");
    http::Request req = get("/");
    http::Response res;
    renderHTML(req, res, "public/home.html", baseTemplateData(req, T("page_home_title"), "home"));
    return res;
  };
  http::Response on = home();
  EXPECT_EQ(on.status, 200);
  expectPageHeaders(on);
  EXPECT_TRUE(contains(on.body, "data-locale=\"en\""));
  EXPECT_TRUE(contains(on.body, "data-locale=\"zh-cn\""));
  EXPECT_TRUE(contains(on.body, "src=\"/language/zh-cn/cn.svg\""));

  // The flag belongs to the process and not to the request, so it takes effect on the next
  // rendering without reloading the templates.
  SetLanguageSwitchAllowed(false);
  http::Response off = home();
  EXPECT_EQ(off.status, 200);
  EXPECT_FALSE(contains(off.body, "data-locale="));
}

// Every page of the set executes with the common page data alone, as a handler that adds
// nothing would call it.
TEST_F(RenderPages, EveryPublicPageRendersWithCommonData) {
  const char* pages[] = {
      "public/browse.html",
      "public/home.html",
      "public/login.html",
      "public/register.html",
      "public/item_detail.html",
      "public/articles.html",
      "public/article_detail.html",
      "public/tag_hub.html",
      "public/site_page.html",
      "public/terms.html",
      "public/privacy.html",
      "public/404.html",
      "public/download_blocked.html",
      "public/announcements_list.html",
      "public/announcement_detail.html",
      "public/unavailable.html",
  };
  // A page that fails while executing answers 500, and the body is printed because it holds the
  // template error. The closing tag shows that the page ran to its end.
  for (const char* name : pages) {
    LocaleBinding bound("en");
    http::Request req = get("/");
    http::Response res;
    renderHTML(req, res, name, baseTemplateData(req, "Some title", "page"));
    EXPECT_EQ(res.status, 200) << name << ": " << res.body;
    EXPECT_TRUE(contains(res.body, "</html>")) << name;
  }
}

// The header draws the configured logo; colours and sizes reach the style attributes intact.
TEST_F(RenderPages, HeaderShowsTextOrImageLogo) {
  // The expected markup follows from these values: the colour #C02040 is written in lower case,
  // and the icon shows M, the first letter of "My Brand".
  Config text;
  text.app.name = "Site Name";
  text.app.logoType = "text";
  text.app.logo = "My Brand";
  text.app.logoIcon = "bx-code";
  text.app.logoIconColor = "#C02040";
  text.app.logoIconShape = "circle";
  text.app.logoIconSize = 32;
  text.app.logoFontSize = 20;
  text.app.logoTextColor = "#123456";
  {
    // The block limits the configuration's lifetime: the destructor makes a plain one current
    // before the second logo is set.
    test::ScopedSiteConfig scoped(text);
    http::Response res = notFound("/x");
    EXPECT_TRUE(contains(res.body,
                         "<span class=\"brand-icon brand-icon--circle\" style=\"background-color: #c02040; "
                         "width: 32px; height: 32px\" aria-hidden=\"true\">M</span>"))
        << res.body.substr(res.body.find("class=\"brand\""), 600);
    EXPECT_TRUE(contains(res.body, "style=\"font-size: 20px; color: #123456\">My Brand</span>"));
  }

  // The copy keeps all the icon settings, so the missing icon below shows that logoType alone
  // decides which logo is drawn.
  Config image = text;
  image.app.logoType = "image";
  image.app.logo = "/cache/logo/site_logo.png";
  {
    test::ScopedSiteConfig scoped(image);
    http::Response res = notFound("/x");
    EXPECT_TRUE(
        contains(res.body, "<img class=\"brand-logo-img\" src=\"/cache/logo/site_logo.png\" alt=\"Site Name\">"));
    EXPECT_FALSE(contains(res.body, "brand-icon"));
  }
}

// The frame reads the configuration of the request's own context, never the process's: a request
// without a context is framed with the stock texts whatever configuration is loaded.
TEST_F(RenderPages, FrameTakesTheConfigurationOfTheRequestsContext) {
  // This configuration is current for the whole process, and its name, keywords and logo differ
  // from those of the context, so any leak can be recognised.
  Config process;
  process.app.name = "Process Site";
  process.app.keywords = "process,words";
  process.app.logo = "Process Logo";
  test::ScopedSiteConfig scoped(process);
  Config own;
  own.app.name = "Context Site";
  own.app.keywords = "context,words";
  own.app.logo = "Context Logo";

  struct Case {
    const char* what;
    bool attach;
    std::shared_ptr<const Config> config;
    // With no configuration the logo text falls back to the default site name, which is why that
    // name appears twice in the last two cases.
    std::string siteName, keywords, logoText;
  } cases[] = {
      {"the context's configuration", true, std::make_shared<const Config>(own), "Context Site", "context,words",
       "Context Logo"},
      {"a context without configuration", true, nullptr, DefaultSiteDisplayName(), AppSiteKeywords(nullptr),
       DefaultSiteDisplayName()},
      {"no context", false, nullptr, DefaultSiteDisplayName(), AppSiteKeywords(nullptr), DefaultSiteDisplayName()},
  };
  for (const Case& c : cases) {
    http::Request req = get("/");
    if (c.attach) test::attachContext(req, nullptr, "en", c.config);
    TemplateData page = baseTemplateData(req, "Title", "home");
    // The fields are checked before rendering because the page data is moved into renderHTML
    // below.
    EXPECT_EQ(page["SiteName"].asString(), c.siteName) << c.what;
    EXPECT_EQ(page["Keywords"].asString(), c.keywords) << c.what;
    EXPECT_FALSE(page.contains("User")) << c.what;
    http::Response res;
    renderHTML(req, res, "public/home.html", std::move(page));
    // The surrounding brackets make this match only when the logo text is the whole text of an
    // element, not part of a title or an attribute.
    EXPECT_NE(res.body.find(">" + c.logoText + "<"), std::string::npos) << c.what;
    EXPECT_EQ(res.body.find("Process Logo"), std::string::npos) << c.what;
  }
}

TEST_F(RenderPages, UndefinedPageIsATemplateError) {
  http::Request req = get("/");
  http::Response res;
  // The name is not in the template set, so the reply must be a plain error and not a half-written
  // page.
  renderHTML(req, res, "public/nope.html", baseTemplateData(req, "x", "x"));
  EXPECT_EQ(res.status, 500);
  EXPECT_TRUE(res.body.starts_with("template error"));
  EXPECT_FALSE(contains(res.body, "<html"));
}

// A set whose not-found page calls dict with an odd number of arguments.
TEST(RenderFailures, FailingTemplateFunctionGivesTemplateError) {
  test::ScopedWorkdir workdir;
  // An empty file is written for each template path first, so the load finds the complete set; the
  // not-found page is then overwritten with the failing one.
  for (const std::string& path : templatePaths()) workdir.write(path, "");
  workdir.write("template/default/public/404.html",
                R"({{define "public/404.html"}}<p>{{with dict "a" 1 "b"}}{{.a}}{{end}}</p>{{end}})");
  auto loaded = ReloadTemplates();
  // The template parses without error, since the argument count of dict is only checked when it is
  // called. The failure therefore comes from rendering and not from loading.
  ASSERT_TRUE(loaded) << loaded.error().message;

  http::Response res;
  renderNotFound(get("/missing"), res);
  // The failure replaces the 404 that the page would have had, and the text "<p>" written before
  // the failing call must not reach the body.
  EXPECT_EQ(res.status, 500);
  EXPECT_EQ(res.body, "template error\n");
  EXPECT_NE(res.headers.get("Content-Type"), "text/html; charset=utf-8");
  // The page headers belong to a finished page only, so the error reply must not carry them.
  EXPECT_TRUE(res.headers.get("Cache-Control").empty());
}

// With a database: the signed-in user's menu and the announcements flagged for the navigation.
class RenderWithDatabase : public test::SessionDatabaseTest {
 protected:
  void SetUp() override {
    // Checked before the base SetUp, so no database is prepared for a test that will be skipped.
    if (sourceDir().empty()) GTEST_SKIP() << "VANTREL_SOURCE_DIR is not set";
    test::SessionDatabaseTest::SetUp();
    // The base may have skipped or failed, and returning from it does not stop this function.
    if (IsSkipped() || HasFatalFailure()) return;
    root_.emplace();
    ASSERT_TRUE(InitLocales());
    ASSERT_TRUE(ReloadTemplates());
  }

  // Logs in through the process's handle and keeps the cookies from the response; the request
  // still needs a context before the page can see the user.
  test::Browser signIn(int64_t id, const std::string& username) {
    test::Browser browser;
    http::Response res;
    EXPECT_TRUE(performLoginSession(browser.request(), res, *GetDB(), GetConfig().get(), id, username, false));
    browser.take(res);
    return browser;
  }

  std::optional<RepoRoot> root_;
};

TEST_F(RenderWithDatabase, SignedInUserAndNavigationAnnouncements) {
  int64_t member = addUser("mira");
  int64_t admin = addUser("root");
  // With an empty nickname the header has to fall back to the username, so this user is shown as
  // "root", while the member keeps the nickname "Nick mira".
  ASSERT_TRUE(db->UpdatePrepared("UPDATE vt_users SET role = 1, nickname = '' WHERE id = ?", {admin}));
  // Both announcements are published and differ in show_in_nav, so only the first may appear. Its
  // title has spaces at both ends and angle brackets, to show that it is trimmed and escaped.
  ASSERT_TRUE(db->InsertPrepared(
      "INSERT INTO vt_announcements (show_in_nav, nav_text_color, sort_order, status, title, body, published_at, "
      "created_at, updated_at, created_by) VALUES (1, '#c02040', 1, 1, '  Maintenance <tonight>  ', 'b', 1, 1, 1, ?),"
      " (0, '', 2, 1, 'Hidden from nav', 'b', 1, 1, 1, ?)",
      {admin, admin}));

  struct Case {
    int64_t id;
    const char* username;
    const char* shownName;
    bool adminLink;
  } cases[] = {{member, "mira", "Nick mira", false}, {admin, "root", "root", true}};
  for (const Case& c : cases) {
    http::Request req = signIn(c.id, c.username).request();
    // Only the path is changed; the cookies from the login stay on the request.
    req.path = "/gone";
    test::attachContext(req, db, "en", GetConfig());
    LocaleBinding bound("en");
    http::Response res;
    renderNotFound(req, res);
    ASSERT_EQ(res.status, 404) << c.username;
    const std::string& body = res.body;
    EXPECT_TRUE(contains(body, std::string("<span class=\"user-name\">") + c.shownName + "</span>")) << c.username;
    EXPECT_TRUE(
        contains(body, std::string("<span class=\"avatar\" aria-hidden=\"true\">") + (c.id == admin ? "R" : "N")))
        << c.username;
    // Members reach the submission form from the header, administrators also the audit queue.
    EXPECT_EQ(contains(body, "href=\"/admin/audit\">Admin panel</a>"), c.adminLink) << c.username;
    EXPECT_EQ(contains(body, "href=\"/admin/audit\">Back office</a>"), c.adminLink) << c.username;
    EXPECT_TRUE(contains(body, "href=\"/user/submit\">Submit</a>")) << c.username;
    EXPECT_TRUE(contains(body, "id=\"logout-dialog\"")) << c.username;
    // The registration link is for visitors, so it must disappear once somebody is signed in.
    EXPECT_FALSE(contains(body, "href=\"/register\"")) << c.username;
    EXPECT_TRUE(contains(body, "style=\"color: #c02040\">Maintenance &lt;tonight&gt;</a>")) << c.username;
    EXPECT_FALSE(contains(body, "Hidden from nav")) << c.username;
  }
}

// Each kind of error gets its own status, as a page for a browser and as JSON for a script; an
// internal failure never shows its message nor keeps a cookie the failed request set.
TEST_F(RenderPages, ErrorsAnswerInTheRequestsOwnForm) {
  struct Case {
    const char* name;
    // A message that is a known text key is shown as its translation, as with
    // "error_invalid_request". Other messages, such as "gone", give way to the standard text of
    // the error's kind.
    Error error;
    const char* path;
    const char* acceptOrAjax;  // "" for a plain browser request
    int status;
    bool json;
    std::string shows;
  };
  // Bound before the table is built, because the T() calls inside it are evaluated at that moment
  // and must give English texts.
  LocaleBinding bound("en");
  // A path under /api/ gets JSON without any special header. Elsewhere JSON needs the script
  // header or an Accept header asking for it, so "/user/x" appears in both forms.
  const Case cases[] = {
      {"missing page", {"gone", ErrorKind::NotFound}, "/item/9", "", 404, false, "We can&#39;t find that page"},
      {"missing record to an api call",
       {"gone", ErrorKind::NotFound},
       "/api/item/9",
       "",
       404,
       true,
       T("error_not_found_message")},
      {"bad input to a script",
       {"error_invalid_request", ErrorKind::InvalidInput},
       "/user/x",
       "ajax",
       400,
       true,
       T("error_invalid_request")},
      {"conflict on a page",
       {"error_invalid_request", ErrorKind::Conflict},
       "/user/x",
       "",
       409,
       false,
       T("error_conflict_title")},
      {"failed statement on a page",
       {"Error 1146: table is gone", ErrorKind::Internal},
       "/source",
       "",
       500,
       false,
       T("error_internal_title")},
      {"failed statement to a JSON reader",
       {"Error 1146: table is gone", ErrorKind::Internal},
       "/user/x",
       "application/json",
       500,
       true,
       T("error_internal_message")},
      {"unreachable database",
       {"no connection", ErrorKind::Unavailable},
       "/api/x",
       "",
       503,
       true,
       T("site_unavailable_message")},
      {"signed out on an api call", {"", ErrorKind::Unauthorized}, "/api/x", "", 401, true, T("please_login")},
      {"not allowed on a page", {"", ErrorKind::Forbidden}, "/user/x", "", 403, false, T("error_forbidden_message")},
      {"not allowed, with the refusal's own text",
       {"error_invalid_request", ErrorKind::Forbidden},
       "/api/x",
       "",
       403,
       true,
       T("error_invalid_request")},
      {"too many on a page", {"", ErrorKind::TooMany}, "/register", "", 429, false, T("error_too_many_message")},
      {"too many to a script",
       {"error_too_many_message", ErrorKind::TooMany},
       "/user/x",
       "ajax",
       429,
       true,
       T("error_too_many_message")},
  };
  for (const Case& c : cases) {
    http::Request req = get(c.path);
    // "ajax" is only a marker for the script header; any other text that is not empty is sent as
    // the Accept value.
    if (std::string_view(c.acceptOrAjax) == "ajax")
      req.headers.set("X-Requested-With", "XMLHttpRequest");
    else if (*c.acceptOrAjax)
      req.headers.set("Accept", c.acceptOrAjax);
    http::Response res;
    // Stands for a cookie the handler set before it failed; the check below expects it to be gone
    // after an internal failure.
    http::Cookie flash;
    flash.name = "vt_flash";
    flash.value = "set by the handler";
    res.setCookie(flash);
    respondError(req, res, c.error);
    EXPECT_EQ(res.status, c.status) << c.name;
    EXPECT_EQ(res.headers.get("Content-Type").starts_with("application/json"), c.json) << c.name;
    EXPECT_TRUE(contains(res.body, c.shows)) << c.name << ": " << res.body.substr(0, 300);
    EXPECT_TRUE(contains(res.body, c.json ? "\"success\":false" : "</html>")) << c.name;
    if (c.error.kind == ErrorKind::Internal) {
      // The number is part of the original message, so finding it in the reply would mean that the
      // database's own text was passed on.
      EXPECT_FALSE(contains(res.body, "1146")) << c.name;
      EXPECT_EQ(res.headers.get("Set-Cookie"), "") << c.name;
    }
  }
}

// A database that is busy or out is answered 503 with Retry-After in the request's own form,
// whatever kind the failure was given on its way up and however often it was told again.
TEST_F(RenderPages, ADatabaseBusyOrOutIsA503WhateverTheFailureWasMadeInto) {
  struct Condition {
    DbCondition condition;
    const char* retryAfter;
    const char* textKey;
  };
  // Conditions that tend to pass quickly ask for a retry after 5 seconds, the others after 30.
  // Both busy conditions share one text, while a read-only database has its own.
  const Condition conditions[] = {
      {DbCondition::LockConflict, "5", "database_busy_message"},
      {DbCondition::Overloaded, "5", "database_busy_message"},
      {DbCondition::Unreachable, "30", "site_unavailable_message"},
      {DbCondition::ReadOnly, "30", "database_read_only_message"},
  };
  const ErrorKind kinds[] = {ErrorKind::Internal, ErrorKind::Unavailable,  ErrorKind::BadGateway,
                             ErrorKind::Conflict, ErrorKind::InvalidInput, ErrorKind::NotFound};
  LocaleBinding bound("en");
  for (const Condition& c : conditions) {
    // The condition travels beside the kind and the message, so it can still be read after both
    // have been replaced.
    const Error failed{"Error 1205 (HY000): the server's own text", ErrorKind::Internal, c.condition};
    for (ErrorKind kind : kinds) {
      // The error is wrapped, given another kind and text, and wrapped again, as happens when it
      // passes through several layers. The condition must survive all three steps.
      const Error told = failed.within("[save]").shownAs(kind, "upload_delete_failed").within("[route]");
      // Even when shown as invalid input or not found, the failure must not pass for a refusal of
      // the request, because the cause is still the database.
      EXPECT_FALSE(isRefusal(told));
      for (const char* path : {"/api/x", "/user/x"}) {
        SCOPED_TRACE(std::string(c.textKey) + " as kind " + std::to_string(static_cast<int>(kind)) + " on " + path);
        http::Request req = get(path);
        req.method = "POST";
        http::Response res;
        http::Cookie session;
        session.name = "vt_token";
        session.value = "decided by the failed request";
        res.setCookie(session);
        respondError(req, res, told);
        const bool json = std::string_view(path).starts_with("/api/");
        EXPECT_EQ(res.status, 503);
        EXPECT_EQ(res.headers.get("Retry-After"), c.retryAfter);
        EXPECT_EQ(res.headers.get("Content-Type").starts_with("application/json"), json);
        // The JSON reply is checked for the text of the condition, the page for its common title,
        // which is the same under all four conditions.
        EXPECT_TRUE(contains(res.body, json ? T(c.textKey) : std::string(T("site_unavailable_title"))))
            << res.body.substr(0, 300);
        EXPECT_FALSE(contains(res.body, "1205"));
        // The cookie is dropped for each of the six kinds here, not just for internal failures,
        // since the request that chose it did not succeed.
        EXPECT_EQ(res.headers.get("Set-Cookie"), "");
      }
    }
  }
}

// A write whose failure must not read as done (a sign-out) is answered the same, headed by its own
// words and with its retry leading back to it; any other failure of it by its kind.
TEST_F(RenderPages, AWriteNotDoneSaysSoWhateverKeptTheDatabaseFromIt) {
  // headingKey names the text that says what was not done, and retryPath is where the page's retry
  // link leads.
  const NotDone notDone{.headingKey = "logout_not_done", .retryPath = "/logout"};
  const std::pair<DbCondition, const char*> conditions[] = {
      {DbCondition::LockConflict, "database_busy_message"},
      {DbCondition::Overloaded, "database_busy_message"},
      {DbCondition::Unreachable, "site_unavailable_message"},
      {DbCondition::ReadOnly, "database_read_only_message"},
  };
  LocaleBinding bound("en");
  for (const auto& [condition, textKey] : conditions) {
    for (bool json : {false, true}) {
      SCOPED_TRACE(std::string(textKey) + (json ? " as JSON" : " as a page"));
      http::Request req = get("/logout");
      req.method = "POST";
      if (json) req.headers.set("X-Requested-With", "XMLHttpRequest");
      http::Response res;
      // The extra wrapping again checks that the condition is found beneath the added text.
      respondError(req, res, Error{"lost", ErrorKind::Internal, condition}.within("[logout]"), notDone);
      EXPECT_EQ(res.status, 503);
      EXPECT_FALSE(res.headers.get("Retry-After").empty());
      if (json) {
        // JSON has a single message, so the heading and the reason are joined in it, while the
        // page shows them separately.
        EXPECT_TRUE(contains(res.body, Tf("not_done_message", T("logout_not_done"), T(textKey)))) << res.body;
      } else {
        EXPECT_TRUE(contains(res.body, "<h1 id=\"error-title\" class=\"error-title\">" + T("logout_not_done")))
            << res.body.substr(0, 600);
        // The page escapes the text, so the expected value has to be escaped too; an apostrophe
        // would otherwise make the search fail.
        EXPECT_TRUE(contains(res.body, http::htmlEscape(T(textKey))));
        EXPECT_TRUE(contains(res.body, "href=\"/logout\"")) << "the retry leads elsewhere";
      }
    }
  }
  http::Request req = get("/logout");
  req.method = "POST";
  http::Response res;
  // A missing table is also a database condition, but waiting does not cure it, so the kind
  // decides and the reply is 500 in spite of notDone.
  respondError(req, res, Error{"Error 1146: no such table", ErrorKind::Internal, DbCondition::MissingTable}, notDone);
  EXPECT_EQ(res.status, 500) << "a fault of the site is no busy database";
}

// A page asked for while signed out leads to the login page, which comes back to a page that was
// read; a form posted signed out cannot be replayed, so it leads to the login page alone.
TEST_F(RenderPages, SignedOutPagesLeadToTheLoginPage) {
  struct Case {
    const char* method;
    const char* path;
    const char* query;
    // The way back is the path with its query, escaped as one value: "/user/tickets" with
    // "status=2" becomes %2Fuser%2Ftickets%3Fstatus%3D2. Without a query no question mark is
    // added, and HEAD counts as reading just like GET.
    const char* location;
  } cases[] = {
      {"GET", "/user/tickets", "status=2", "/login?redirect=%2Fuser%2Ftickets%3Fstatus%3D2"},
      {"HEAD", "/user", "", "/login?redirect=%2Fuser"},
      {"POST", "/user/profile", "", "/login"},
  };
  LocaleBinding bound("en");
  for (const Case& c : cases) {
    http::Request req = get(c.path);
    req.method = c.method;
    req.rawQuery = c.query;
    http::Response res;
    respondError(req, res, Error{"", ErrorKind::Unauthorized});
    // A page request is redirected, whereas the same kind of error on an /api/ path answers 401
    // with JSON.
    EXPECT_EQ(res.status, 302) << c.path;
    EXPECT_EQ(res.headers.get("Location"), c.location) << c.path;
  }
}

}  // namespace
}  // namespace vt::core
