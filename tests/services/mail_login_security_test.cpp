/*
 * Checks the alert mailed when an administrator signs in: the labels derived from browser and
 * address, the page, the claim that limits alerts to one a day per user, and the sending. A claim
 * is taken when the alert is handed to the outbox and given back if the send fails, so that a
 * later visit can try again. Claims are state shared across the process, which is why the tests
 * use separate user IDs and release them. Sending happens in the background, so its results are
 * polled for.
 */
#include <gtest/gtest.h>

#include <boost/json.hpp>
#include <memory>

#include "admin_schema_support.h"
#include "mail_test_support.h"
#include "platform/net/smtp_client.h"
#include "services/mail/login_security.h"
#include "services/site_work/site_work.h"
#include "support/text_contains.h"

namespace vt::services {

using namespace vt::core;
using namespace vt::net;

namespace {

TEST(LoginSecurityLabelsTest, UserAgentTable) {
  // The order of the checks matters, since agents name several browsers. One with "Edg/" also says
  // Chrome and Safari, and one with Chrome says Safari too, so the more specific name must win.
  // Android agents contain "Linux" as well. An agent that says Chromium is given no browser label,
  // although it names Chrome. Safari's version is read from "Version/", not from "Safari/604.1";
  // where a version is absent, the name stands alone.
  struct Case {
    const char* ua;
    UserAgentLabels labels;
  } cases[] = {
      {"", {"未知", "未知"}},
      {"Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 (KHTML, like Gecko) Chrome/120.0.6099.71 "
       "Safari/537.36 Edg/120.0.2210.61",
       {"Microsoft Edge 120.0.2210.61", "Windows 10/11"}},
      {"Mozilla/5.0 (Windows NT 6.1) AppleWebKit/537.36 Chrome/120.0.6099.71 Safari/537.36",
       {"Chrome 120.0.6099.71", "Windows 7"}},
      {"Mozilla/5.0 (Windows NT 6.3; rv:109.0) Gecko/20100101 Firefox/115.0", {"Firefox 115.0", "Windows 8.1"}},
      {"Mozilla/5.0 (Windows NT 6.2) Firefox/", {"Firefox", "Windows 8"}},
      {"Mozilla/5.0 (Windows 98)", {"未知", "Windows"}},
      // an iPhone agent also says "mac os x", which is tested first
      {"Mozilla/5.0 (iPhone; CPU iPhone OS 17_1 like Mac OS X) AppleWebKit/605.1.15 (KHTML, like Gecko) "
       "Version/17.1 Mobile/15E148 Safari/604.1",
       {"Safari 17.1", "macOS"}},
      {"Mozilla/5.0 (iPad; CPU OS 12_0) Safari/604.1", {"Safari", "iOS"}},
      {"Mozilla/5.0 (Linux; Android 14) AppleWebKit/537.36 Chrome/119.0 Mobile Safari/537.36",
       {"Chrome 119.0", "Android"}},
      {"Mozilla/5.0 (X11; Linux x86_64) Chromium/118.0 Chrome/118.0 Safari/537.36", {"未知", "Linux"}},
      {"curl/8.4.0", {"未知", "未知"}},
  };
  for (const Case& c : cases) EXPECT_EQ(parseUserAgentForSecurity(c.ua), c.labels) << c.ua;
}

TEST(LoginSecurityLabelsTest, NetworkLabels) {
  struct Case {
    const char* ip;
    const char* label;
  } cases[] = {
      {"127.0.0.1", "内网"},      {"10.1.2.3", "内网"},
      {"172.16.0.1", "内网"},     {"172.31.255.255", "内网"},
      {"172.32.0.1", "公网"},     {"192.168.1.1", "内网"},
      {" [::1] ", "内网"},        {"fd00::1", "内网"},
      {"fc00::1", "内网"},        {"::ffff:192.168.0.9", "内网"},
      {"::ffff:8.8.8.8", "公网"}, {"8.8.8.8", "公网"},
      {"2001:db8::1", "公网"},    {"", "公网"},
      {"not an ip", "公网"},
  };
  for (const Case& c : cases) EXPECT_EQ(networkLabelFromIP(c.ip), c.label) << c.ip;
}

// A visit with markup in the name and agent, blanks around the agent and language, and no referer.
// The user ID is a parameter because claims are kept per user.
AdminNotifyParams visit(int64_t userID) {
  AdminNotifyParams p;
  p.Username = "root<admin>";
  p.UserID = userID;
  p.IP = "203.0.113.9";
  p.LoginTime = 1709942405;
  p.UserAgent = "  Mozilla/5.0 (Windows NT 10.0) Chrome/120.0 Safari/537.36 <x> ";
  p.Referer = "";
  p.AcceptLanguage = " zh-CN,zh;q=0.9 ";
  p.ScreenWidth = 1920;
  p.ScreenHeight = 1080;
  p.Timezone = "Asia/Shanghai";
  return p;
}

TEST(LoginSecurityPageTest, TenRowsAndTheAgentBlock) {
  test::ScopedTimeZone tz("UTC");
  // Browser, system and network labels are passed in ready made; the page does not derive them
  // from the visit.
  std::string page = buildAdminLoginSecurityHTML("Site", visit(5), "Chrome 120.0", "Windows 10/11", "公网");
  // The empty referer appears as "-", so its row is kept. Name and agent must arrive escaped.
  for (const char* part :
       {"🔐 管理员登录后台", "系统检测到管理员访问后台，详情如下", ">root&lt;admin&gt;</td>",
        ">2024-03-09 00:00:05</td>", ">203.0.113.9</td>", ">公网</td>", ">Chrome 120.0</td>", ">Windows 10/11</td>",
        ">zh-CN,zh;q=0.9</td>", ">-</td>", ">1920 × 1080</td>", ">Asia/Shanghai</td>",
        "margin-top:16px;font-size:13px;color:#64748b;font-weight:600;\">User-Agent</div>",
        "Safari/537.36 &lt;x&gt;</div>", "本邮件由 Site 系统自动发送"}) {
    EXPECT_TRUE(test::contains(page, part)) << part;
  }
  for (const char* label : {"管理员", "访问时间", "登录 IP", "网络", "浏览器", "操作系统", "Accept-Language", "Referer",
                            "屏幕尺寸", "时区"}) {
    EXPECT_TRUE(test::contains(page, std::string(">") + label + "</td>")) << label;
  }

  // An agent of blanks drops the whole agent block, and a width of 0 is enough to suppress the
  // screen size even though the height is known.
  AdminNotifyParams bare = visit(5);
  bare.UserAgent = "  ";
  bare.ScreenWidth = 0;
  bare.ScreenHeight = 768;
  std::string barePage = buildAdminLoginSecurityHTML("Site", bare, "未知", "未知", "公网");
  EXPECT_FALSE(test::contains(barePage, ">User-Agent</div>"));
  EXPECT_FALSE(test::contains(barePage, "× 768"));
}

TEST(LoginSecurityClaimTest, OncePerDayAndReleasable) {
  constexpr int64_t kAdmin = 910001;
  // Clears a claim that an earlier run in the same process may have left, as with repeated tests.
  releaseAdminLoginSecurityNotify(kAdmin);
  EXPECT_FALSE(AdminLoginSecurityAlreadySentToday(kAdmin));
  EXPECT_TRUE(tryClaimAdminLoginSecurityNotify(kAdmin));
  EXPECT_TRUE(AdminLoginSecurityAlreadySentToday(kAdmin));
  EXPECT_FALSE(tryClaimAdminLoginSecurityNotify(kAdmin));
  // Releasing reopens the same day: the next claim succeeds again.
  releaseAdminLoginSecurityNotify(kAdmin);
  EXPECT_FALSE(AdminLoginSecurityAlreadySentToday(kAdmin));
  EXPECT_TRUE(tryClaimAdminLoginSecurityNotify(kAdmin));
  releaseAdminLoginSecurityNotify(kAdmin);

  // IDs of zero or below are not tracked: every claim is granted and none is remembered.
  for (int64_t id : {0, -3}) {
    EXPECT_TRUE(tryClaimAdminLoginSecurityNotify(id));
    EXPECT_TRUE(tryClaimAdminLoginSecurityNotify(id));
    EXPECT_FALSE(AdminLoginSecurityAlreadySentToday(id));
  }
  // Ten characters is the length of a date such as 2024-03-09.
  EXPECT_EQ(adminLoginSecurityToday().size(), 10u);
}

TEST(LoginSecurityClaimTest, SimultaneousClaimsGrantOne) {
  constexpr int64_t kAdmin = 910002;
  releaseAdminLoginSecurityNotify(kAdmin);
  // Sixteen threads compete for one claim. Testing and taking it must be a single step, or two
  // threads could both see it free and both be granted it.
  std::atomic<int> granted{0};
  std::vector<std::thread> threads;
  for (int i = 0; i < 16; ++i)
    threads.emplace_back([&] { granted += tryClaimAdminLoginSecurityNotify(kAdmin) ? 1 : 0; });
  for (auto& t : threads) t.join();
  EXPECT_EQ(granted.load(), 1);
  releaseAdminLoginSecurityNotify(kAdmin);
}

// The alert goes through a mail outbox of the test's own, which sends with the configuration given.
class LoginSecurityNotifyTest : public test::SchemaTablesTest {
 protected:
  void SetUp() override {
    SchemaTablesTest::SetUp();
    // A fatal failure or skip in the base SetUp only returns from that function, so it has to be
    // checked here before tables are opened.
    if (IsSkipped() || HasFatalFailure()) return;
    openWithTables({"vt_mail_outbox"});
  }
  void TearDown() override {
    // The site work goes first, while the transport and the database it was built on are still in
    // place; the base class then takes down the tables.
    work_.reset();
    SetSmtpTransport(SmtpTransport{});
    SchemaTablesTest::TearDown();
  }
  // Copies the configuration into shared ownership, so the background work does not depend on the
  // caller's object. The returned reference is valid until the next call or TearDown, as either
  // destroys the SiteWork that owns the outbox.
  MailOutbox& outbox(const Config& config) {
    auto shared = std::make_shared<const Config>(config);
    work_ = std::make_unique<SiteWork>(db::GetDB(), [shared] { return shared; });
    return work_->mail();
  }

 private:
  std::unique_ptr<SiteWork> work_;
};

TEST_F(LoginSecurityNotifyTest, MissingSettingsNeitherSendNorClaim) {
  constexpr int64_t kAdmin = 910003;
  // A complete configuration from which each variant below removes one requirement.
  Config ready;
  ready.admin.securityNotifyEmail = "sec@example.test";
  ready.mail.enable = true;
  ready.mail.smtpHost = "mail.example.test";
  ready.mail.fromEmail = "noreply@example.test";
  Config noAddress = ready;
  noAddress.admin.securityNotifyEmail = "  ";
  noAddress.mail.alertEmail = "alert@example.test";  // the alert goes only to the security address
  Config mailOff = ready;
  mailOff.mail.enable = false;
  Config noHost = ready;
  noHost.mail.smtpHost = "";
  for (const Config* c : {&noAddress, &mailOff, &noHost}) {
    test::MailWorkdir dir(*c);
    SendAdminLoginSecurityNotify(outbox(*c), c, visit(kAdmin));
    // A visit that could not be reported must leave the day's claim free, so the alert still goes
    // out once the settings are completed.
    EXPECT_FALSE(AdminLoginSecurityAlreadySentToday(kAdmin));
    EXPECT_TRUE(dir.mailLogLines().empty());
  }
}

TEST_F(LoginSecurityNotifyTest, SendsOnceADayToTheSecurityAddress) {
  VT_REQUIRE_SMTP_SINK(sink);
  SetSmtpTransport(sink.transport());
  constexpr int64_t kAdmin = 910004;
  releaseAdminLoginSecurityNotify(kAdmin);
  Config config = test::sinkConfig(sink, 587);
  // A blank site name makes the subject fall back to the default name.
  config.app.name = " ";
  config.admin.securityNotifyEmail = test::uniqueRecipient("security");
  config.mail.alertEmail = test::uniqueRecipient("alert");
  test::MailWorkdir dir(config);

  MailOutbox& alerts = outbox(config);
  SendAdminLoginSecurityNotify(alerts, &config, visit(kAdmin));
  // The claim is already held when the call returns, without waiting for delivery; that is what
  // stops the second call.
  EXPECT_TRUE(AdminLoginSecurityAlreadySentToday(kAdmin));
  SendAdminLoginSecurityNotify(alerts, &config, visit(kAdmin));  // refused: claimed today

  auto mail = sink.waitForMailTo(config.admin.securityNotifyEmail);
  ASSERT_TRUE(mail);
  EXPECT_EQ(mail->decodedHeader("Subject"), "【Vantrel】管理员登录后台通知");
  EXPECT_TRUE(test::contains(mail->html(), ">root&lt;admin&gt;</td>"));
  // The log record may be written slightly after the sink has the mail, so it is awaited
  // separately.
  ASSERT_TRUE(test::eventually([&] { return !dir.mailLogLines().empty(); }));
  auto record = boost::json::parse(dir.mailLogLines().front()).as_object();
  EXPECT_EQ(record["mail_type"].as_string(), "admin_login_security");
  EXPECT_EQ(record["related_id"].as_int64(), kAdmin);
  EXPECT_TRUE(sink.mailsTo(config.mail.alertEmail).empty());
  // The second call started nothing: one mail only.
  EXPECT_EQ(sink.mailsTo(config.admin.securityNotifyEmail).size(), 1u);
  EXPECT_EQ(dir.mailLogLines().size(), 1u);
  releaseAdminLoginSecurityNotify(kAdmin);
}

TEST_F(LoginSecurityNotifyTest, FailedSendReleasesTheClaim) {
  VT_REQUIRE_SMTP_SINK(sink);
  SetSmtpTransport(sink.transport());
  constexpr int64_t kAdmin = 910005;
  releaseAdminLoginSecurityNotify(kAdmin);
  Config config = test::sinkConfig(sink, 465);
  // The login is refused, a failure that is final for this mail, and the claim must then be
  // released.
  config.mail.smtpPass = "wrong";
  config.admin.securityNotifyEmail = test::uniqueRecipient("release");
  test::MailWorkdir dir(config);

  SendAdminLoginSecurityNotify(outbox(config), &config, visit(kAdmin));
  // The release happens in the background after the attempt, hence the wait.
  ASSERT_TRUE(test::eventually([&] { return !AdminLoginSecurityAlreadySentToday(kAdmin); }));
  ASSERT_TRUE(test::eventually([&] { return !dir.mailLogLines().empty(); }));
  EXPECT_NE(dir.mailLogLines().front().find("\"status\":0"), std::string::npos);
}

TEST_F(LoginSecurityNotifyTest, UserIDZeroSendsEveryTime) {
  VT_REQUIRE_SMTP_SINK(sink);
  SetSmtpTransport(sink.transport());
  Config config = test::sinkConfig(sink, 465);
  config.admin.securityNotifyEmail = test::uniqueRecipient("zero");
  test::MailWorkdir dir(config);
  MailOutbox& mail = outbox(config);
  SendAdminLoginSecurityNotify(mail, &config, visit(0));
  SendAdminLoginSecurityNotify(mail, &config, visit(0));
  // User ID 0 is never claimed, so the second alert is not held back and both mails arrive.
  EXPECT_TRUE(test::eventually([&] { return sink.mailsTo(config.admin.securityNotifyEmail).size() == 2; }));
}

}  // namespace
}  // namespace vt::services
