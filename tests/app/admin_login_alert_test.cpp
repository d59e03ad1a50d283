#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <utility>
#include <vector>

#include "admin/admin_fixture.h"
#include "admin/login_alert.h"
#include "app/routes.h"
#include "platform/net/smtp_client.h"
#include "services/mail_test_support.h"
#include "services/site_work/site_work.h"
#include "support/eventually.h"
#include "support/manual_clock.h"

namespace vt {

using namespace admin;
using namespace services;
using namespace core;
using namespace net;

namespace {

TEST(AdminVisitDetailTest, MembersOfTheRightTypeOnly) {
  struct Case {
    const char* body;
    bool ok;
  } cases[] = {
      {R"({"screenWidth":2560,"screenHeight":1440,"pixelRatio":1.5,"timezone":"Europe/Paris","cookiesEnabled":true})",
       true},
      {R"({"deviceMemory":null,"pixelRatio":2})", true},
      {"{}", true},
      {R"({"deviceMemory":0.5})", false},
      {R"({"screenWidth":"2560"})", false},
      {R"({"cookiesEnabled":1})", false},
      {R"([1,2])", false},
      {"", false},
      {"{\"screenWidth\":", false},
  };
  for (const Case& c : cases) {
    AdminNotifyParams p;
    p.ScreenWidth = 7;
    EXPECT_EQ(readAdminVisitDetail(c.body, p), c.ok) << c.body;
    if (!c.ok) {
      EXPECT_EQ(p.ScreenWidth, 7) << "a failed decoding changes nothing: " << c.body;
    }
  }
  AdminNotifyParams p;
  ASSERT_TRUE(readAdminVisitDetail(cases[0].body, p));
  EXPECT_EQ(p.ScreenHeight, 1440);
  EXPECT_DOUBLE_EQ(p.PixelRatio, 1.5);
  EXPECT_EQ(p.Timezone, "Europe/Paris");
  EXPECT_TRUE(p.CookiesEnabled);
}

// The back-office guard starts the day's alert itself, from the server's own view of the
// request; cookies the browser sends play no part, and its details only fill in the rest. The
// alert's wait for them ends by the test's clock, which moves only when the test moves it.
class AdminLoginAlertTest : public test::AdminTest {
 protected:
  AdminLoginAlertTest() { backgroundClock = clock_.source(); }
  void SetUp() override {
    test::AdminTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    ASSERT_TRUE(RegisterRoutes(router, "."));
    releaseAdminLoginSecurityNotify(kAdminID);
  }
  void TearDown() override {
    releaseAdminLoginSecurityNotify(kAdminID);
    SetSmtpTransport(SmtpTransport{});
    test::AdminTest::TearDown();
  }
  // Mail through the sink to an address of this test's own.
  std::string useSink(const test::SmtpSink& sink) {
    SetSmtpTransport(sink.transport());
    Config config = test::sinkConfig(sink, 465);
    config.app.itemURLSecret = test::siteConfig().app.itemURLSecret;
    config.admin.securityNotifyEmail = test::uniqueRecipient("alert");
    workdir_.emplace(config);
    return config.admin.securityNotifyEmail;
  }
  http::Response serve(http::Request req, const std::string& extraCookies = "") {
    if (!extraCookies.empty()) req.headers.set("Cookie", req.header("Cookie") + "; " + extraCookies);
    req.headers.set("User-Agent", "Mozilla/5.0 (X11; Linux x86_64) Chrome/120.0 Safari/537.36");
    req.headers.set("X-Forwarded-For", "203.0.113.99");
    http::Response res;
    router(req, res);
    return res;
  }
  http::Response postDetail(const std::string& user, const std::string& body) {
    http::Request req = request("POST", "/api/admin/visit-detail", user);
    req.body = body;
    req.headers.set("Content-Type", "application/json");
    return serve(req);
  }
  // Ends the waits for the browsers' details.
  void waitIsOver() {
    clock_.advance(kAdminAlertDetailWait);
    siteWork->background().clockMoved();
  }
  // Mails in the outbox: stored and not yet taken by the server.
  int64_t outboxMails() {
    auto n = db->GetOnePrepared("SELECT COUNT(*) FROM vt_mail_outbox");
    EXPECT_TRUE(n);
    return n ? db::toInt64(*n) : -1;
  }

  test::ManualClock clock_;
  http::Router router;
  std::optional<test::MailWorkdir> workdir_;
};

TEST_F(AdminLoginAlertTest, FirstGuardedRequestOfTheDayMailsOnce) {
  VT_REQUIRE_SMTP_SINK(sink);
  const std::string to = useSink(sink);

  // Cookies that could once suppress the alert or set its address are forged here.
  http::Response first =
      serve(request("GET", "/admin/groups", "boss"), "vt_admin_security_notified=1; vt_admin_login_ctx=1|6.6.6.6");
  EXPECT_EQ(first.status, 200);
  EXPECT_TRUE(first.headers.get("Set-Cookie").empty());
  http::Response detail = postDetail("boss", R"({"screenWidth":2560,"screenHeight":1440,"timezone":"Europe/Paris"})");
  EXPECT_EQ(detail.status, 200);
  EXPECT_EQ(detail.body, "{\"data\":{\"ok\":true},\"success\":true}\n");

  auto mail = sink.waitForMailTo(to);
  ASSERT_TRUE(mail);
  const std::string html = mail->html();
  EXPECT_NE(html.find("198.51.100.7"), std::string::npos) << html;  // the connection's address
  EXPECT_EQ(html.find("6.6.6.6"), std::string::npos);
  EXPECT_EQ(html.find("203.0.113.99"), std::string::npos);  // the proxy header is not trusted here
  EXPECT_NE(html.find("2560 × 1440"), std::string::npos);
  EXPECT_NE(html.find("Europe/Paris"), std::string::npos);
  EXPECT_TRUE(AdminLoginSecurityAlreadySentToday(kAdminID));
  ASSERT_TRUE(test::eventually([&] { return outboxMails() == 0; })) << "the sent mail leaves the outbox";

  // A second visit starts no alert: the details, which would send a waiting one into the outbox
  // at once, find none, and the end of the wait none either.
  EXPECT_EQ(serve(request("GET", "/admin/groups", "boss")).status, 200);
  EXPECT_EQ(postDetail("boss", "{}").status, 200);
  EXPECT_EQ(outboxMails(), 0);
  EXPECT_EQ(sink.mailsTo(to).size(), 1u);
}

TEST_F(AdminLoginAlertTest, GoesOutWithoutTheBrowsersDetails) {
  VT_REQUIRE_SMTP_SINK(sink);
  const std::string to = useSink(sink);
  EXPECT_EQ(serve(request("GET", "/admin/groups", "boss")).status, 200);
  // A body that does not decode leaves the alert waiting; it still goes out after the wait.
  EXPECT_EQ(postDetail("boss", R"({"deviceMemory":0.5})").status, 200);
  EXPECT_EQ(outboxMails(), 0) << "the alert still waits";
  waitIsOver();
  auto mail = sink.waitForMailTo(to);
  ASSERT_TRUE(mail);
  EXPECT_NE(mail->html().find("198.51.100.7"), std::string::npos);
}

// Four administrators' first visits of the day leave four alerts waiting for the browsers'
// details; the waits sit on the timer, so other background work (other alerts, ticket notices,
// mails) runs at once instead of behind four sleeping workers.
TEST_F(AdminLoginAlertTest, WaitingAlertsHoldNoBackgroundWorker) {
  VT_REQUIRE_SMTP_SINK(sink);
  const std::string to = useSink(sink);
  std::vector<std::pair<int64_t, std::string>> admins{{kAdminID, "boss"}};
  for (int64_t id = 20; id < 23; ++id) {
    admins.emplace_back(id, "chief" + std::to_string(id));
    addUser(id, admins.back().second, 1);
  }
  auto as = [](int64_t id, const std::string& name, const std::string& method, const std::string& target) {
    http::Request req = request(method, target);
    req.headers.set("Cookie", "vt_uid=" + std::to_string(id) + "; vt_uname=" + name + "; vt_token=token-" + name);
    attachSiteContext(req);
    return req;
  };
  for (const auto& [id, name] : admins) {
    releaseAdminLoginSecurityNotify(id);
    EXPECT_EQ(serve(as(id, name, "GET", "/admin/groups")).status, 200) << name;
  }

  // The alerts' waits do not end meanwhile (the test's clock stands still): work that waited
  // behind them would never run.
  std::promise<void> ran;
  ASSERT_TRUE(siteWork->background().run("[test] other background work", [&ran] { ran.set_value(); }));
  ASSERT_EQ(ran.get_future().wait_for(test::kWaitLimit), std::future_status::ready)
      << "other work waited behind the alerts' waits";
  EXPECT_EQ(outboxMails(), 0) << "the alerts still wait for the details";

  for (const auto& [id, name] : admins) {
    http::Request detail = as(id, name, "POST", "/api/admin/visit-detail");
    detail.body = "{}";
    detail.headers.set("Content-Type", "application/json");
    EXPECT_EQ(serve(detail).status, 200);
  }
  EXPECT_TRUE(test::eventually([&] { return sink.mailsTo(to).size() >= admins.size(); }));
  EXPECT_EQ(sink.mailsTo(to).size(), admins.size()) << "each waiting alert went out";
  for (const auto& [id, name] : admins) releaseAdminLoginSecurityNotify(id);
}

TEST_F(AdminLoginAlertTest, MembersAndVisitorsStartNothing) {
  Config config = test::siteConfig();
  config.mail.enable = true;
  config.mail.smtpHost = "mail.example.test";
  config.mail.fromEmail = "noreply@example.test";
  config.admin.securityNotifyEmail = "security@example.test";
  workdir_.emplace(config);
  for (const char* user : {"", "member"}) {
    EXPECT_NE(serve(request("GET", "/admin/groups", user)).status, 200) << user;
    http::Response res = postDetail(user, "{}");
    EXPECT_EQ(res.status, 401) << user;
    EXPECT_EQ(res.body, "{\"message\":\"无权访问\",\"success\":false}\n");
  }
  EXPECT_FALSE(AdminLoginSecurityAlreadySentToday(kAdminID));

  const http::Request req = request("GET", "/admin", "boss");
  const core::SessionUser boss = admin();
  const AdminNotifyParams p = adminLoginAlertParams(req, test::memberContext(req, boss), 1234);
  EXPECT_EQ(p.UserID, kAdminID);
  EXPECT_EQ(p.LoginTime, 1234);
  EXPECT_EQ(p.IP, "198.51.100.7");
}

}  // namespace
}  // namespace vt
