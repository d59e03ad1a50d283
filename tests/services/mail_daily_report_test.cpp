/*
 * Checks the daily report from its timetable to the delivered mail. The schedule tests drive the
 * loop with a fake clock, so no real waiting takes place, and the page test renders fixed figures.
 * The database tests seed rows on both sides of the midnights that bound yesterday and today, then
 * count them or send the report. Local time depends on the process time zone and mail on a
 * process-wide SMTP transport, so tests that need a given zone set it before computing times, and
 * the fixture resets the transport afterwards.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <ctime>

#include "db/database.h"
#include "mail_test_support.h"
#include "platform/net/smtp_client.h"
#include "services/admin/day_bounds.h"
#include "services/mail/daily_report.h"
#include "services/mail/daily_report_scheduler.h"
#include "support/schema_loader.h"
#include "support/test_call.h"
#include "support/text_contains.h"

namespace vt::services {

using namespace db;
using namespace vt::core;
using namespace vt::net;

namespace {

// Formats in the process time zone, which ScopedTimeZone sets for the test. The text takes 19
// characters plus the terminator, so 32 bytes are enough.
std::string localText(std::time_t when) {
  std::tm t{};
  localtime_r(&when, &t);
  char buf[32];
  std::strftime(buf, sizeof buf, "%Y-%m-%d %H:%M:%S", &t);
  return buf;
}

// The result must lie strictly after now: at exactly 22:00:00 the answer is the next day, 86400
// seconds on, or the loop could be given the same instant again. Across a clock change the wall
// time stays 22:00 and the wait varies. From 01:30 on 30 March there are 20.5 hours on the clock
// but 19.5 real ones, 19 * 3600 + 1800 seconds. Adding a fixed 86400 to 22:00 on 29 March would
// land on 23:00.
TEST(DailyReportScheduleTest, NextTwentyTwoHundredIncludingDaylightSavingChanges) {
  test::ScopedTimeZone tz("Europe/Berlin");
  struct Case {
    std::time_t now;
    const char* next;
    int64_t waitSeconds;  // -1: not checked
  } cases[] = {
      {test::localTime(2025, 6, 10, 21, 59, 30), "2025-06-10 22:00:00", 30},
      {test::localTime(2025, 6, 10, 22, 0, 0), "2025-06-11 22:00:00", 86400},
      {test::localTime(2025, 6, 10, 23, 30, 0), "2025-06-11 22:00:00", 81000},
      {test::localTime(2025, 6, 10, 0, 0, 0), "2025-06-10 22:00:00", 79200},
      {test::localTime(2025, 6, 30, 22, 0, 1), "2025-07-01 22:00:00", -1},
      {test::localTime(2025, 12, 31, 23, 0, 0), "2026-01-01 22:00:00", -1},
      // spring forward on 30 March: the day has 23 hours
      {test::localTime(2025, 3, 29, 22, 0, 0), "2025-03-30 22:00:00", 23 * 3600},
      {test::localTime(2025, 3, 30, 1, 30, 0), "2025-03-30 22:00:00", 19 * 3600 + 1800},
      // fall back on 26 October: the day has 25 hours
      {test::localTime(2025, 10, 25, 22, 30, 0), "2025-10-26 22:00:00", 24 * 3600 + 1800},
  };
  for (const Case& c : cases) {
    std::time_t next = nextDailyReportAt(c.now);
    EXPECT_EQ(localText(next), c.next) << localText(c.now);
    if (c.waitSeconds >= 0) {
      // The text compares wall time while this difference counts real seconds, so the two together
      // catch an hour gained or lost at a clock change.
      EXPECT_EQ(next - c.now, c.waitSeconds) << localText(c.now);
    }
  }
}

// The fake clock jumps straight to the requested time, so four days pass at once. The range
// includes the change on 30 March, and the targets must stay at 22:00 throughout.
TEST(DailyReportScheduleTest, LoopWaitsRunsAndSurvivesAFailedRun) {
  test::ScopedTimeZone tz("Europe/Berlin");
  std::time_t now = test::localTime(2025, 3, 28, 21, 59, 30);
  std::vector<std::string> targets;
  int runs = 0;
  DailyReportClock clock{
      .now = [&] { return now; },
      .sleepUntil =
          [&](std::time_t target) {
            targets.push_back(localText(target));
            // Waking at 22:00:03 also shows that the next target moves on to the following day
            // rather than back to the one just served.
            now = target + 3;  // a report takes a few seconds
            // The target is recorded first, so the fourth call sees a size of 4 and returns false.
            // That ends the loop before another run, which gives four targets but three runs.
            return targets.size() < 4;
          },
  };
  testing::internal::CaptureStderr();
  runDailyReportScheduler(clock, [&] {
    // The counter goes up before the throw, so the failed second run is included in the three. The
    // third run shows that the loop went on after logging the error.
    if (++runs == 2) throw std::runtime_error("boom");
  });
  std::string log = testing::internal::GetCapturedStderr();
  EXPECT_EQ(targets, (std::vector<std::string>{"2025-03-28 22:00:00", "2025-03-29 22:00:00", "2025-03-30 22:00:00",
                                               "2025-03-31 22:00:00"}));
  EXPECT_EQ(runs, 3);
  EXPECT_TRUE(test::contains(log, "[DailyReport] 发送异常: boom")) << log;
}

// The first clock read and sleep succeed and lead to one run; the second read then throws outside
// the report. The scheduler must log this and return instead of letting the exception out, and its
// log line differs from that of a failed run.
TEST(DailyReportScheduleTest, AFailureOutsideARunEndsTheLoop) {
  int reads = 0;
  DailyReportClock clock{
      .now = [&]() -> std::time_t {
        if (++reads == 2) throw std::runtime_error("clock broke");
        return 0;
      },
      .sleepUntil = [](std::time_t) { return true; },
  };
  int runs = 0;
  testing::internal::CaptureStderr();
  runDailyReportScheduler(clock, [&] { ++runs; });
  std::string log = testing::internal::GetCapturedStderr();
  EXPECT_EQ(runs, 1);
  EXPECT_TRUE(test::contains(log, "[DailyReport] 调度器异常: clock broke")) << log;
}

// Floating values are cut toward zero, so -3.9 gives -3. Text must be a whole number with an
// optional sign; a trailing letter, a leading space or an empty text gives 0. So do null, a
// boolean and the 20-digit number, which does not fit into 64 bits.
TEST(DailyReportValuesTest, MailToInt64) {
  struct Case {
    Value value;
    int64_t expected;
  } cases[] = {
      {Value(int64_t{42}), 42},
      {Value(-7), -7},
      {Value(3.9), 3},
      {Value(-3.9), -3},
      {Value("123"), 123},
      {Value("+5"), 5},
      {Value("-8"), -8},
      {Value("12a"), 0},
      {Value(""), 0},
      {Value(" 1"), 0},
      {Value(nullptr), 0},
      {Value(true), 0},
      {Value("99999999999999999999"), 0},
  };
  for (const Case& c : cases) EXPECT_EQ(mailToInt64(c.value), c.expected) << c.value.print();
}

// All the figures differ, so a value shown on the wrong card is noticed. Totals start at 1001,
// yesterday's figures at 2001 and today's at 3001.
DailyReportData sampleData() {
  DailyReportData d;
  d.ReportDate = "2025-03-09";
  d.UserTotal = 1001;
  d.ItemTotal = 1002;
  d.PendingAudit = 1003;
  d.Published = 1004;
  d.PendingInquiry = 1005;
  d.OpenTicket = 1006;
  d.YesterdayNewUsers = 2001;
  d.YesterdayNewItems = 2002;
  d.YesterdayDownloads = 2003;
  d.YesterdayComments = 2004;
  d.YesterdayNewTickets = 2005;
  d.YesterdayNewInquiries = 2006;
  d.TodayNewUsers = 3001;
  d.TodayNewItems = 3002;
  d.TodayDownloads = 3003;
  d.TodayComments = 3004;
  d.TodayNewTickets = 3005;
  d.TodayNewInquiries = 3006;
  return d;
}

TEST(DailyReportPageTest, SectionsCardsAndButton) {
  // The angle brackets in the site name check that it is escaped before it goes into the HTML.
  std::string page = buildDailyReportHTML("My <Site>", sampleData(), "https://site.example/admin");
  for (const char* part :
       {"📊 每日数据统计报表", "Vantrel 运营数据简报", "本邮件由系统每日 22:00 自动发送，请勿直接回复。",
        "My &lt;Site&gt;", "统计日期：<strong style=\"color:#1e293b;\">2025-03-09</strong>",
        "以下为站点运营核心指标汇总，数据截至发送时刻。", ">📅 昨日统计</div>", ">📈 今日统计</div>", ">📊 站点汇总</div>",
        "href=\"https://site.example/admin\"", ">打开管理后台</a>"}) {
    EXPECT_TRUE(test::contains(page, part)) << part;
  }
  // Each card shows its label over its value, section by section in the order of the table.
  const char* labels[] = {"新增用户", "新增稿件", "下载次数", "新增评论", "新工单",     "求购意向",
                          "新增用户", "新增稿件", "下载次数", "新增评论", "新工单",     "求购意向",
                          "注册用户", "资源稿件", "待审核",   "已发布",   "待跟进求购", "进行中工单"};
  // The page order is yesterday, today, totals, so the 2000s come first and the 1000s last.
  const int values[] = {2001, 2002, 2003, 2004, 2005, 2006, 3001, 3002, 3003,
                        3004, 3005, 3006, 1001, 1002, 1003, 1004, 1005, 1006};
  std::size_t at = 0;
  for (int i = 0; i < 18; ++i) {
    std::string card = std::string("margin-bottom:6px;\">") + labels[i] +
                       "</div><div style=\"font-size:24px;font-weight:700;color:#1e40af;\">" +
                       std::to_string(values[i]) + "</div>";
    // The search starts at the previous match, so a card that appears too early is not found.
    // Yesterday and today share their labels, and only the value tells their cards apart. The
    // ASSERT ends the loop at the first miss, because a search starting from npos could find
    // nothing more.
    at = page.find(card, at);
    ASSERT_NE(at, std::string::npos) << card;
  }
}

// Empties the six tables that seed() fills, so the expected counts depend on its rows alone.
class DailyReportDataTest : public test::InstallSchemaTest {
 protected:
  void SetUp() override {
    InstallSchemaTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    auto handle = InitDB(*suiteConfig_);
    ASSERT_TRUE(handle) << handle.error().message;
    db = *handle;
    for (const char* table :
         {"vt_users", "vt_items", "vt_source_inquiries", "vt_tickets", "vt_download_logs", "vt_item_comments"}) {
      // A table name cannot be bound as a statement parameter, so it is joined into the SQL; the
      // names come from the fixed list above.
      ASSERT_TRUE(db->DeletePrepared(std::string("DELETE FROM ") + table));
    }
  }
  void TearDown() override {
    // The transport is shared by the whole process, and the sending test points it at the sink, so
    // it goes back to the default here.
    SetSmtpTransport(SmtpTransport{});
    (void)CloseDB();
  }

  // A failing ASSERT leaves only this helper, not the test that called it. The test then goes on
  // with a row missing and its counts fail as well.
  void insert(std::string_view sql, const SqlArgs& args) {
    auto id = db->InsertPrepared(sql, args);
    ASSERT_TRUE(id) << id.error().message;
  }

  // Rows around the two windows of a report counted at now.
  void seed(std::time_t now) {
    // For 2025-03-09 22:00 in Asia/Shanghai, m is 00:00 on 9 March and y is 00:00 on 8 March. Both
    // windows include their first second and exclude the midnight that ends them.
    int64_t m = *localDateMidnight(localDateText(now));
    int64_t y = m - 86400;
    int n = 0;
    // The running number keeps the user names distinct; the ticket numbers below are built the
    // same way.
    auto user = [&](int64_t at, int status) {
      insert("INSERT INTO vt_users (username, status, reg_time) VALUES (?,?,?)",
             {"u" + std::to_string(++n), status, at});
    };
    user(y - 1, 1);  // before yesterday
    user(y, 1);      // first second of yesterday
    user(m - 1, 0);  // 23:59:59 yesterday (disabled: counted by day, not in the total)
    user(m, 1);      // 00:00:00 today
    user(m + 86399, 1);
    // Six users are now stored. The total is 5 because the disabled one is left out, yesterday has
    // 2 (y and m - 1) and today has 2 (m and m + 86399).
    user(m + 86400, 1);  // tomorrow
    // Four items in total: one with status 1 is pending, two with status 2 are published, and the
    // one at y - 10 falls before both windows. That leaves 1 for yesterday and 2 for today.
    for (auto [status, at] : {std::pair{1, y}, std::pair{2, m}, std::pair{2, m + 5}, std::pair{3, y - 10}})
      insert("INSERT INTO vt_items (user_id, status, created_at) VALUES (1,?,?)", {status, at});
    for (int64_t at : {y, y + 1, m}) insert("INSERT INTO vt_download_logs (item_id, created_at) VALUES (1,?)", {at});
    // The single second before midnight belongs to yesterday and the other three to today, giving
    // 1 and 3.
    for (int64_t at : {m - 1, m, m + 1, m + 2})
      insert("INSERT INTO vt_item_comments (item_id, user_id, created_at) VALUES (1,1,?)", {at});
    int t = 0;
    // One ticket falls on yesterday, two on today and one just before both windows. Two of the
    // four statuses count as open.
    for (auto [status, at] : {std::pair{1, y}, std::pair{2, m}, std::pair{3, m}, std::pair{4, y - 1}})
      insert("INSERT INTO vt_tickets (ticket_no, user_id, status, created_at) VALUES (?,1,?,?)",
             {"T" + std::to_string(++t), status, at});
    for (auto [status, at] : {std::pair{1, m}, std::pair{2, y}})
      insert("INSERT INTO vt_source_inquiries (status, created_at) VALUES (?,?)", {status, at});
  }

  std::shared_ptr<Database> db;
};

TEST_F(DailyReportDataTest, CountsTotalsAndDayWindows) {
  // The zone has to be set before the time is built and the rows are seeded, since both turn local
  // dates into seconds.
  test::ScopedTimeZone tz("Asia/Shanghai");
  std::time_t now = test::localTime(2025, 3, 9, 22, 0, 0);
  seed(now);
  DailyReportData d = countDailyReport(*db, now);
  EXPECT_EQ(d.ReportDate, "2025-03-09");
  EXPECT_EQ(d.UserTotal, 5);
  EXPECT_EQ(d.ItemTotal, 4);
  EXPECT_EQ(d.PendingAudit, 1);
  EXPECT_EQ(d.Published, 2);
  EXPECT_EQ(d.PendingInquiry, 1);
  EXPECT_EQ(d.OpenTicket, 2);
  EXPECT_EQ(d.YesterdayNewUsers, 2);
  EXPECT_EQ(d.TodayNewUsers, 2);
  EXPECT_EQ(d.YesterdayNewItems, 1);
  EXPECT_EQ(d.TodayNewItems, 2);
  EXPECT_EQ(d.YesterdayDownloads, 2);
  EXPECT_EQ(d.TodayDownloads, 1);
  EXPECT_EQ(d.YesterdayComments, 1);
  EXPECT_EQ(d.TodayComments, 3);
  EXPECT_EQ(d.YesterdayNewTickets, 1);
  EXPECT_EQ(d.TodayNewTickets, 2);
  EXPECT_EQ(d.YesterdayNewInquiries, 1);
  EXPECT_EQ(d.TodayNewInquiries, 1);
}

TEST_F(DailyReportDataTest, AMissingTableCountsZeroAndTheRestStillCount) {
  std::time_t now = std::time(nullptr);
  seed(now);
  // The rename comes after seeding, so the rows exist and only the counting query fails. With the
  // table in place the counts would be 2 and 1, not 0.
  ASSERT_TRUE(db->UpdatePrepared("RENAME TABLE vt_download_logs TO vt_download_logs_away"));
  DailyReportData d = countDailyReport(*db, now);
  (void)db->UpdatePrepared("RENAME TABLE vt_download_logs_away TO vt_download_logs");
  EXPECT_EQ(d.YesterdayDownloads, 0);
  EXPECT_EQ(d.TodayDownloads, 0);
  EXPECT_EQ(d.UserTotal, 5);
  // Comments are 1 for yesterday and 3 for today, so the counts that follow the failed one are
  // still made.
  EXPECT_EQ(d.TodayComments + d.YesterdayComments, 4);
}

// The other configs are copies of a complete one with a single setting changed, so each message
// can be traced to that setting. These refusals happen before a mail is attempted, which is why
// the mail log stays empty.
TEST_F(DailyReportDataTest, SendNowOutcomes) {
  Config ready;
  ready.admin.dailyReportEnabled = true;
  ready.admin.securityNotifyEmail = "sec@example.test";
  ready.mail.enable = true;
  ready.mail.smtpHost = "mail.example.test";
  ready.mail.fromEmail = "noreply@example.test";
  Config off = ready;
  off.admin.dailyReportEnabled = false;
  Config noRecipient = ready;
  // A recipient of blanks only counts as not configured.
  noRecipient.admin.securityNotifyEmail = " ";
  Config mailOff = ready;
  mailOff.mail.enable = false;
  Config noFrom = ready;
  noFrom.mail.fromEmail = "";
  struct Case {
    const Config* config;
    const char* message;
  } cases[] = {
      {&off, "日报功能未启用"},
      {&noRecipient, "未配置接收邮箱（mail.alert_email 或 admin.security_notify_email）"},
      {&mailOff, "邮件未启用或未配置 SMTP"},  // never "sent" for a mail that does not leave
      {&noFrom, "邮件未启用或未配置 SMTP"},
  };
  for (const Case& c : cases) {
    test::MailWorkdir dir(*c.config);
    DailyReportOutcome outcome = SendDailyReportEmailNow(test::testCall(), *c.config, *db);
    EXPECT_FALSE(outcome.success) << c.message;
    EXPECT_EQ(outcome.message, c.message);
    EXPECT_TRUE(dir.mailLogLines().empty());
  }
}

TEST_F(DailyReportDataTest, SendNowMailsTheReportToTheFallbackAddress) {
  VT_REQUIRE_SMTP_SINK(sink);
  SetSmtpTransport(sink.transport());
  // The send function takes no time argument, so the rows are placed around the real current time.
  seed(std::time(nullptr));
  Config config = test::sinkConfig(sink, 465);
  config.admin.dailyReportEnabled = true;
  config.admin.securityNotifyEmail = test::uniqueRecipient("report");
  // The site URL ends in a slash, and the link checked below must still have a single slash before
  // "admin".
  config.admin.siteURL = "https://site.example/";
  test::MailWorkdir dir(config);

  const std::time_t before = std::time(nullptr);
  DailyReportOutcome outcome = SendDailyReportEmailNow(test::testCall(), config, *db);
  const std::time_t after = std::time(nullptr);
  EXPECT_TRUE(outcome.success) << outcome.message;
  EXPECT_EQ(outcome.message, "日报已发送至 " + config.admin.securityNotifyEmail);
  auto mail = sink.waitForMailTo(config.admin.securityNotifyEmail);
  ASSERT_TRUE(mail);
  // The report's day is the one it was sent on, which the test knows to the midnight it may cross.
  EXPECT_THAT(mail->decodedHeader("Subject"), testing::AnyOf("【Sink Site】每日数据统计 " + localDateText(before),
                                                             "【Sink Site】每日数据统计 " + localDateText(after)));
  EXPECT_TRUE(test::contains(mail->html(), "href=\"https://site.example/admin\""));
  // The 5 is the user total from seed(), which shows that the mail carries counts read from the
  // database.
  EXPECT_TRUE(test::contains(mail->html(),
                             "注册用户</div><div style=\"font-size:24px;font-weight:700;color:#1e40af;\">5</div>"));
  // Log lines are appended in the background, so the first one may not be there yet when the send
  // returns.
  ASSERT_TRUE(test::eventually([&] { return !dir.mailLogLines().empty(); }));
  EXPECT_TRUE(test::contains(dir.mailLogLines().front(), "\"mail_type\":\"daily_report\",\"related_id\":0"));

  config.mail.smtpPass = "wrong";
  dir.apply(config);
  DailyReportOutcome failed = SendDailyReportEmailNow(test::testCall(), config, *db);
  EXPECT_FALSE(failed.success);
  // The outcome keeps the SMTP error text behind its own prefix, so the reader of the message
  // learns why the send failed.
  EXPECT_TRUE(failed.message.starts_with("邮件发送失败：smtp: ")) << failed.message;
}

}  // namespace
}  // namespace vt::services
