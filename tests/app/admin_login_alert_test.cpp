#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "admin/admin_fixture.h"
#include "admin/login_alert.h"
#include "app/routes.h"
#include "services/mail/smtp_client.h"
#include "services/mail_test_support.h"

namespace vt {
namespace {

// The back-office guard starts the day's alert itself, from the server's own view of the
// request; cookies the browser sends play no part.
class AdminLoginAlertTest : public test::AdminTest {
 protected:
  void SetUp() override {
    test::AdminTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    ASSERT_TRUE(RegisterRoutes(router));
    releaseAdminLoginSecurityNotify(kAdminID);
  }
  void TearDown() override {
    releaseAdminLoginSecurityNotify(kAdminID);
    SetSmtpTransport(SmtpTransport{});
    test::AdminTest::TearDown();
  }
  http::Response visit(const std::string& cookies) {
    http::Request req = request("GET", "/admin/groups", "boss");
    req.headers.set("Cookie", req.header("Cookie") + "; " + cookies);
    req.headers.set("User-Agent", "Mozilla/5.0 (X11; Linux x86_64) Chrome/120.0 Safari/537.36");
    req.headers.set("X-Forwarded-For", "203.0.113.99");
    http::Response res;
    router(req, res);
    return res;
  }
  http::Router router;
};

TEST_F(AdminLoginAlertTest, FirstGuardedRequestOfTheDayMailsOnce) {
  VT_REQUIRE_SMTP_SINK(sink);
  SetSmtpTransport(sink.transport());
  Config config = test::sinkConfig(sink, 465);
  config.app.itemURLSecret = test::siteConfig().app.itemURLSecret;
  config.admin.securityNotifyEmail = test::uniqueRecipient("alert");
  test::MailWorkdir dir(config);

  // Cookies that once suppressed the alert or set its address and time are forged here.
  http::Response first = visit("vt_admin_security_notified=1; vt_admin_login_ctx=1|6.6.6.6");
  EXPECT_EQ(first.status, 200);
  EXPECT_TRUE(AdminLoginSecurityAlreadySentToday(kAdminID));
  auto mail = sink.waitForMailTo(config.admin.securityNotifyEmail);
  ASSERT_TRUE(mail);
  const std::string html = mail->html();
  EXPECT_NE(html.find("198.51.100.7"), std::string::npos) << html;  // the connection's address
  EXPECT_EQ(html.find("6.6.6.6"), std::string::npos);
  EXPECT_EQ(html.find("203.0.113.99"), std::string::npos);  // the proxy header is not trusted here
  EXPECT_NE(html.find("boss"), std::string::npos);

  http::Response second = visit("");
  EXPECT_EQ(second.status, 200);
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  EXPECT_EQ(sink.mailsTo(config.admin.securityNotifyEmail).size(), 1u);
}

TEST_F(AdminLoginAlertTest, MembersAndVisitorsStartNothing) {
  Config config = test::siteConfig();
  config.mail.enable = true;
  config.mail.smtpHost = "mail.example.test";
  config.mail.fromEmail = "noreply@example.test";
  config.admin.securityNotifyEmail = "security@example.test";
  test::MailWorkdir dir(config);
  SetSmtpTransport(SmtpTransport{});
  for (const char* user : {"", "member"}) {
    http::Request req = request("GET", "/admin/groups", user);
    http::Response res;
    router(req, res);
    EXPECT_NE(res.status, 200) << user;
  }
  EXPECT_FALSE(AdminLoginSecurityAlreadySentToday(kAdminID));

  const AdminNotifyParams p = adminLoginAlertParams(request("GET", "/admin", "boss"), admin(), 1234);
  EXPECT_EQ(p.UserID, kAdminID);
  EXPECT_EQ(p.LoginTime, 1234);
  EXPECT_EQ(p.IP, "198.51.100.7");
}

}  // namespace
}  // namespace vt
