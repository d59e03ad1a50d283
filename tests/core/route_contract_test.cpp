// The contract layer in front of every declared route: who may call, in what order the checks
// answer, what the handler is handed, and the refusals each kind of route has always given.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "core/i18n/translate.h"
#include "core/route/rate_window.h"
#include "core/route/route_handler.h"
#include "core/session/login_token.h"
#include "core/session/request_context.h"
#include "core/view/template_set.h"
#include "session_fixture.h"
#include "support/repo_root.h"
#include "support/request_context.h"

namespace vt::core {

using namespace db;

namespace {

// Bodies are compared as whole strings, so the closing newline belongs to the expected answer.
constexpr const char* kUnauthorizedJSON =
    "{\"data\":{\"error\":\"未登录或会话已失效，请刷新页面后重新登录\"},\"success\":false}\n";
constexpr const char* kForbiddenJSON = "{\"data\":{\"error\":\"无权访问后台\"},\"success\":false}\n";

// Runs contracts against a real test database holding one member and one administrator, both
// signed in. Tests build a request with request(), pass it with a contract and a handler to
// serve(), and look at the response and at what the handler recorded.
class RouteContractTest : public test::SessionDatabaseTest {
 protected:
  void SetUp() override {
    test::SessionDatabaseTest::SetUp();
    // A skip or fatal failure in the base SetUp ends only that function, so it must be checked
    // here before the database is used.
    if (IsSkipped() || HasFatalFailure()) return;
    config_.emplace(test::siteConfig());
    // A member refused a back-office page gets the site's own 403 page.
    if (test::sourceDir().empty()) GTEST_SKIP() << "VANTREL_SOURCE_DIR is not set";
    root_.emplace();
    auto loaded = ReloadTemplates();
    ASSERT_TRUE(loaded) << loaded.error().message;
    memberID = addSignedIn("member", 0);
    adminID = addSignedIn("boss", 1);
  }
  void TearDown() override {
    // Undone in the reverse order of SetUp and before the database goes away. Resetting an empty
    // optional does nothing, which covers a SetUp that stopped early.
    root_.reset();
    config_.reset();
    test::SessionDatabaseTest::TearDown();
  }

  int64_t addSignedIn(const std::string& name, int role) {
    // The table stores a digest of the token, while request() sends the plain "token-" text in the
    // cookie. The two must be built from the same name or the user counts as signed out.
    auto id = db->InsertPrepared(
        "INSERT INTO vt_users (username, role, status, group_id, login_token) VALUES (?, ?, 1, 2, ?)",
        {name, role, tokenDigest("token-" + name)});
    EXPECT_TRUE(id) << id.error().message;
    return id.value_or(0);
  }

  // A request as `user` sends it ("" for a visitor), with the context the middleware attaches.
  http::Request request(const std::string& method, const std::string& target, const std::string& user = "") {
    http::Request req = test::getRequest(target, "site.test");
    req.method = method;
    if (!user.empty()) {
      // Any name other than "boss" gets the member's id, so another user added by a test would
      // need a branch here.
      const int64_t id = user == "boss" ? adminID : memberID;
      req.headers.set("Cookie", "vt_uid=" + std::to_string(id) + "; vt_uname=" + user + "; vt_token=token-" + user);
    }
    // The configuration is read at this moment, so a test that installs another one must do so
    // before building its request.
    test::attachContext(req, GetDB(), "en", GetConfig());
    return req;
  }

  static http::Response serve(const RouteContract& contract, RouteHandler handler, http::Request req) {
    // The wrapper is built anew on each call. What has to last between calls, such as a rate
    // window, lives in the contract through a shared pointer.
    auto served = contractHandler(contract, std::move(handler));
    EXPECT_TRUE(served) << served.error().message;
    http::Response res;
    // If the handler did not fit the contract, the failure is already recorded and an untouched
    // response is returned.
    if (served) (*served)(req, res);
    return res;
  }

  // A write a handler does, as an accepted form does.
  static void writeSomething(const RouteContext& ctx) {
    // The write goes through the database handed over by the context. The window tests depend on
    // it, as a use that writes nothing is not counted.
    auto inserted = ctx.db().InsertPrepared(
        "INSERT INTO vt_item_reports (reporter_id, item_id, reason, created_at) VALUES (1, 1, 'x', 1)");
    EXPECT_TRUE(inserted) << inserted.error().message;
  }

  int64_t memberID = 0;
  int64_t adminID = 0;

 private:
  std::optional<test::ScopedSiteConfig> config_;
  std::optional<test::RepoRoot> root_;
};

// A handler in the plain two-argument form, which asks for no context and so also runs on requests
// without one.
void answered(http::Request&, http::Response& res) { res.write(200, "text/plain", "served"); }

// Each kind of route keeps the answers it always gave to the callers it refuses.
TEST_F(RouteContractTest, RefusalsKeepEachRoutesOwnForm) {
  // Bound to the same locale that request() attaches, so T() here gives the text the contract
  // layer will produce.
  LocaleBinding bound("en");
  const std::string pleaseLogin = "{\"message\":\"" + T("please_login") + "\",\"success\":false}\n";
  // The location is compared in each row, so an empty one also asserts that there is no redirect.
  // An empty body skips that comparison, as for the 403 page, whose markup is not fixed here.
  struct Case {
    const char* name;
    RouteContract contract;
    // The login link depends on the form. loginPage gives its fixed address and ignores "?page=2";
    // loginRedirectBack turns "/user/message/7/" into the escaped path without the last slash; a
    // back-office page keeps the query, with "=" as %3D, "&" as %26 and a blank as "+".
    const char* target;
    const char* user;
    bool ajax;
    int status;
    std::string body;      // compared whole unless empty
    std::string location;  // for a redirect
  } cases[] = {
      {"member JSON, visitor", RouteContract::member(), "/api/x", "", false, 401, pleaseLogin, ""},
      {"member JSON, member", RouteContract::member(), "/api/x", "member", false, 200, "served", ""},
      {"member page, visitor", RouteContract::member(loginPage("/login?redirect=/user/following")),
       "/user/following?page=2", "", false, 302, "", "/login?redirect=/user/following"},
      {"member page coming back, visitor", RouteContract::member({.signedOut = loginRedirectBack()}),
       "/user/message/7/", "", false, 302, "", "/login?redirect=%2Fuser%2Fmessage%2F7"},
      {"back-office page, visitor", RouteContract::administrator(backOfficePage(nullptr)), "/admin/items?page=2&q=a b",
       "", false, 302, "", "/login?redirect=%2Fadmin%2Fitems%3Fpage%3D2%26q%3Da+b"},
      {"back-office page, visitor by AJAX", RouteContract::administrator(backOfficePage(nullptr)), "/admin/items", "",
       true, 401, kUnauthorizedJSON, ""},
      {"back-office page, visitor by _ajax", RouteContract::administrator(backOfficePage(nullptr)),
       "/admin/items?_ajax=1", "", false, 401, kUnauthorizedJSON, ""},
      {"back-office page, member", RouteContract::administrator(backOfficePage(nullptr)), "/admin/items", "member",
       false, 403, "", ""},
      {"back-office page, member by AJAX", RouteContract::administrator(backOfficePage(nullptr)), "/admin/items",
       "member", true, 403, kForbiddenJSON, ""},
      {"back-office page, administrator", RouteContract::administrator(backOfficePage(nullptr)), "/admin/items", "boss",
       false, 200, "served", ""},
      {"back-office JSON, visitor", RouteContract::administrator(backOfficeJSON()), "/admin/ota-list", "", false, 401,
       "{\"success\":false,\"error_code\":401,\"message\":\"未登录\"}\n", ""},
      {"back-office JSON, member", RouteContract::administrator(backOfficeJSON()), "/admin/ota-list", "member", false,
       403, "{\"success\":false,\"error_code\":403,\"message\":\"无权访问后台\"}\n", ""},
      {"staff counters, visitor", RouteContract::administrator(pleaseLoginJSON("无权访问")), "/api/admin/x", "", false,
       401, pleaseLogin, ""},
      {"staff counters, member", RouteContract::administrator(pleaseLoginJSON("无权访问")), "/api/admin/x", "member",
       false, 403, "{\"message\":\"无权访问\",\"success\":false}\n", ""},
  };
  for (const Case& c : cases) {
    http::Request req = request("GET", c.target, c.user);
    // Blanks and lower case are deliberate: the header must be recognised after trimming and
    // without regard to case.
    if (c.ajax) req.headers.set("X-Requested-With", " xmlhttprequest ");
    http::Response res = serve(c.contract, answered, std::move(req));
    EXPECT_EQ(res.status, c.status) << c.name;
    if (!c.body.empty()) {
      EXPECT_EQ(res.body, c.body) << c.name;
    }
    EXPECT_EQ(res.headers.get("Location"), c.location) << c.name;
  }
}

// An administrator admitted to a back-office page passes by its hook (the sign-in alert); one
// other than the configured administrator is let in with a warning.
TEST_F(RouteContractTest, AdministratorsPassByTheBackOfficeHook) {
  std::string seen;
  const RouteContract contract = RouteContract::administrator(backOfficePage(
      [&](const http::Request&, http::Response&, const MemberContext& ctx) { seen = ctx.user().Username; }));
  // A refused member must not reach the hook, so seen stays empty.
  EXPECT_EQ(serve(contract, answered, request("GET", "/admin", "member")).status, 403);
  EXPECT_EQ(seen, "");
  EXPECT_EQ(serve(contract, answered, request("GET", "/admin", "boss")).status, 200);
  EXPECT_EQ(seen, "boss");
  // Cleared so that the next check cannot pass or fail on the name left by the page request.
  seen.clear();
  EXPECT_EQ(serve(RouteContract::administrator(backOfficeJSON()), answered, request("GET", "/admin", "boss")).status,
            200);
  EXPECT_EQ(seen, "") << "the JSON endpoints set no cookies";

  Config named = test::siteConfig();
  named.admin.username = "owner";
  // Replaces the fixture's configuration for the rest of this test. The request below is built
  // afterwards and so carries "owner" as the configured name.
  test::ScopedSiteConfig scoped(named);
  ::testing::internal::CaptureStderr();
  // The role alone decides admission; the differing name leads to a log line, not to a refusal.
  EXPECT_EQ(serve(contract, answered, request("GET", "/admin", "boss")).status, 200);
  const std::string log = ::testing::internal::GetCapturedStderr();
  EXPECT_NE(log.find("[admin] warn: user \"boss\" is role=1 but differs from config.admin.username=\"owner\""),
            std::string::npos)
      << log;
}

// The handler gets the context its access promises: the database and configuration always, the
// member on member routes, whoever is signed in on visitor routes.
TEST_F(RouteContractTest, HandlersReceiveTheContextTheirAccessPromises) {
  std::string seen;
  VisitorHandler visitor = [&](http::Request&, http::Response& res, const RouteContext& ctx) {
    // On a visitor route the viewer is null when nobody is signed in, so it must be tested before
    // use.
    seen = ctx.viewer() ? ctx.viewer()->Username : "nobody";
    seen += ctx.config().app.name.empty() ? "" : "@" + ctx.config().app.name;
    res.write(200, "text/plain", "ok");
  };
  MemberHandler member = [&](http::Request&, http::Response& res, const MemberContext& ctx) {
    // Compares addresses, so "+db" appears only if the context hands over the very database that
    // GetDB() holds.
    seen = ctx.user().Username + (&ctx.db() == GetDB().get() ? "+db" : "");
    res.write(200, "text/plain", "ok");
  };
  serve(RouteContract::visitor(), visitor, request("GET", "/x"));
  EXPECT_EQ(seen, "nobody@Test Site");
  serve(RouteContract::visitor(), visitor, request("GET", "/x", "member"));
  EXPECT_EQ(seen, "member@Test Site");
  serve(RouteContract::member(), member, request("GET", "/x", "member"));
  EXPECT_EQ(seen, "member+db");
  // Administrator routes take the same handler type as member routes.
  serve(RouteContract::administrator(backOfficeJSON()), member, request("GET", "/x", "boss"));
  EXPECT_EQ(seen, "boss+db");

  // The mismatch is reported when the route is put together, before any request: a visitor route
  // cannot promise the user that a MemberHandler reads.
  EXPECT_FALSE(contractHandler(RouteContract::visitor(), member)) << "a member handler needs a member route";
  // No context is attached here, unlike in request().
  http::Request bare = test::getRequest("/x");
  http::Response res = serve(RouteContract::visitor(), visitor, bare);
  EXPECT_EQ(res.status, 500) << "a new-shape handler is never run without its context";
  EXPECT_EQ(serve(RouteContract::visitor(), answered, bare).status, 200) << "the install wizard's routes have none";
}

// The checks answer in a fixed order, each before the handler: method, access, body, text, rate.
TEST_F(RouteContractTest, ChecksAnswerInOrderBeforeTheHandler) {
  // Two uses an hour. The period is far longer than the test, so no use expires between the calls.
  auto window = std::make_shared<RateWindow>("order", "error_too_many_message", RateLimit{2, std::chrono::hours(1)});
  // The cap is 16 bytes, so the 17-byte bodies below are just over it, and this route answers them
  // with its own 400 JSON.
  const RouteContract contract =
      RouteContract::member().only({"POST"}).cap(16, jsonRefusal(400, "pm_err_bad_json")).limit(window);
  int calls = 0;
  MemberHandler handler = [&](http::Request&, http::Response& res, const MemberContext& ctx) {
    ++calls;
    // Writes on each call so that the use counts; without it the third accepted post would not
    // reach the limit.
    writeSomething(ctx);
    res.write(200, "text/plain", "ok");
  };
  auto post = [&](const std::string& user, std::string body) {
    http::Request req = request("POST", "/api/x", user);
    req.headers.set("Content-Type", "application/x-www-form-urlencoded");
    req.body = std::move(body);
    return serve(contract, handler, std::move(req));
  };
  LocaleBinding bound("en");
  // This request has both a wrong method and no sign-in. The 405 shows that the method is checked
  // first.
  http::Response wrongMethod = serve(contract, handler, request("GET", "/api/x", ""));
  EXPECT_EQ(wrongMethod.status, 405);
  EXPECT_EQ(wrongMethod.body, "method\n");
  // The body is small and well formed, so the 401 can come from the access check alone.
  EXPECT_EQ(post("", "a=1").status, 401);
  http::Response tooLarge = post("member", std::string(17, 'a'));
  EXPECT_EQ(tooLarge.status, 400);
  EXPECT_EQ(tooLarge.body, "{\"message\":\"" + T("pm_err_bad_json") + "\",\"success\":false}\n");
  // "%00" decodes to a NUL character. The body has five bytes and passes the cap, so it is the
  // text check that refuses it.
  EXPECT_EQ(post("member", "t=%00").status, 400);
  EXPECT_EQ(calls, 0) << "refused requests use up no window";
  // The first of two uses. Had the refused requests above been counted, this post or the next
  // would already get 429.
  EXPECT_EQ(post("member", "a=1").status, 200);
  EXPECT_EQ(post("member", "a=2").status, 200);
  http::Response over = post("member", "a=3");
  EXPECT_EQ(over.status, 429);
  EXPECT_NE(over.body.find("\"message\":\"" + T("error_too_many_message") + "\""), std::string::npos) << over.body;
  // A missing header would make stoi throw and fail the test. The wait is at least one second, so
  // a client is never told to retry at once.
  EXPECT_GE(std::stoi(over.headers.get("Retry-After")), 1);
  EXPECT_EQ(calls, 2);
  // Without a refusal of its own, a capped route answers 413.
  http::Request big = request("POST", "/api/x", "member");
  big.body = std::string(17, 'a');
  EXPECT_EQ(serve(RouteContract::member().cap(16), handler, std::move(big)).status, 413);
}

// A window counts what its route did: a use that wrote nothing is taken back, however the handler
// answered, so refusals for the form's own mistakes never fill it; a window of every use counts
// each one. Over the window the route's own refusal answers, with Retry-After, and the handler is
// not called.
TEST_F(RouteContractTest, AWindowCountsWhatItsRouteDid) {
  LocaleBinding bound("en");
  // The two windows hold separate counts. This one takes the default rule, counting writes, and
  // the next is set to count each use.
  auto writes = std::make_shared<RateWindow>("writes", "rate_err_comments", RateLimit{2, std::chrono::hours(1)});
  auto uses = std::make_shared<RateWindow>("uses", "rate_err_captchas", RateLimit{2, std::chrono::hours(1)},
                                           std::nullopt, WindowCounts::EveryUse);
  int calls = 0;
  // Writes when asked to; answers 200 or a refusal of its own either way.
  MemberHandler handler = [&](http::Request& req, http::Response& res, const MemberContext& ctx) {
    ++calls;
    // Writing and refusing are driven by separate form fields, so all combinations can be sent,
    // including a write followed by a 400.
    if (req.form().get("write") == "1") writeSomething(ctx);
    res.write(req.form().get("refuse") == "1" ? 400 : 200, "text/plain", "ok");
  };
  std::string refusedWith;
  // overWindow replaces the standard answer with the route's own. It receives the refusal as an
  // error whose message is the window's key, not a translated text.
  const RouteContract counted = RouteContract::member().limit(writes).overWindow(
      [&](http::Request&, http::Response& res, const RouteContext&, const Error& refusal) {
        refusedWith = refusal.message;
        res.write(429, "text/plain", "own form");
      });
  auto post = [&](const RouteContract& contract, std::string body) {
    http::Request req = request("POST", "/x", "member");
    req.headers.set("Content-Type", "application/x-www-form-urlencoded");
    req.body = std::move(body);
    return serve(contract, handler, std::move(req));
  };
  // Five posts against a limit of two: if they counted, the third would already be refused.
  for (const char* body : {"refuse=1", "write=0", "refuse=1", "write=0", "refuse=1"}) {
    EXPECT_NE(post(counted, body).status, 429) << body << ": nothing written, nothing counted";
  }
  EXPECT_EQ(post(counted, "write=1").status, 200);
  // The second write fills the window although the answer is 400. The next post is the first over
  // the limit.
  EXPECT_EQ(post(counted, "write=1&refuse=1").status, 400) << "what was written counts, whatever the answer";
  // Reset so that the zero checked below proves the handler was not reached.
  calls = 0;
  http::Response over = post(counted, "write=1");
  EXPECT_EQ(over.status, 429);
  EXPECT_EQ(over.body, "own form");
  EXPECT_EQ(refusedWith, "rate_err_comments");
  // The route's own answer does not set this header, so it comes from the layer.
  EXPECT_GE(std::stoi(over.headers.get("Retry-After")), 1);
  EXPECT_EQ(calls, 0);

  const RouteContract everyUse = RouteContract::member().limit(uses);
  EXPECT_EQ(post(everyUse, "write=0").status, 200);
  // The refusal wrote nothing, yet it is the second counted use here, so the third post gets 429.
  EXPECT_EQ(post(everyUse, "refuse=1").status, 400);
  http::Response third = post(everyUse, "write=0");
  EXPECT_EQ(third.status, 429);
  // With no overWindow the layer answers itself, using the translated text of the window's key.
  EXPECT_NE(third.body.find(T("rate_err_captchas")), std::string::npos) << third.body;
}

// While the server holds a large body unread, the layer answers on the header alone: a refused
// caller gets the route's refusal, an admitted one is let through to the body, and no handler runs.
TEST_F(RouteContractTest, AHeldBodyIsAdmittedOnlyForCallersTheRouteTakes) {
  int calls = 0;
  auto handler = [&](http::Request&, http::Response& res) {
    ++calls;
    res.write(200, "text/plain", "ok");
  };
  struct Case {
    const char* user;
    bool admitted;
    int status;
  } cases[] = {{"", false, 401}, {"member", true, 200}};
  for (const Case& c : cases) {
    http::Request req = request("POST", "/api/article/drelmo/chunk", c.user);
    // Marks the body as not yet read, so the decision rests on method, headers and cookies.
    req.bodyPending = true;
    // The cap is 33 MiB, 33 * 1048576 = 34603008 bytes; the body is pending, so its size plays no
    // part here.
    auto served = contractHandler(RouteContract::member().cap(uint64_t{33} << 20), handler);
    ASSERT_TRUE(served);
    http::Response res;
    (*served)(req, res);
    // The flag tells the server whether to go on and read the body; the refused visitor leaves it
    // false.
    EXPECT_EQ(req.bodyAdmitted, c.admitted) << c.user;
    // The 200 for the member does not come from the handler, which stays uncalled as the count
    // below shows.
    EXPECT_EQ(res.status, c.status) << c.user;
  }
  EXPECT_EQ(calls, 0);
  // Member routes ask before the body is read because a caller may be refused on the cookies
  // alone. Visitor routes have no such check and do not ask.
  EXPECT_TRUE(RouteContract::member().bodyRule().askFirst);
  EXPECT_FALSE(RouteContract::visitor().bodyRule().askFirst);
}

}  // namespace
}  // namespace vt::core
