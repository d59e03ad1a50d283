// The mail outbox against the real database and the SMTP test sink: mail waits in the database
// through an outage of the mail server and a restart, two processes never send one mail twice, a
// mail the server did not take is never counted as sent, the pauses between attempts follow the
// schedule (on a clock the test moves), beyond its bounds the outbox gives up mail in its order,
// by name, never an alert that guards an account, and mail queued while the database is down is
// stored once it is back.
#include "services/mail/mail_outbox.h"

#include <gtest/gtest.h>

#include <atomic>
#include <boost/json.hpp>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <map>
#include <memory>
#include <optional>
#include <sstream>

#include "admin_schema_support.h"
#include "db/convert.h"
#include "db/schema_sql.h"
#include "mail_test_support.h"
#include "platform/net/smtp_client.h"
#include "services/mail/login_security.h"
#include "services/site_work/site_work.h"
#include "support/tcp_faults.h"

namespace vt::services {

using namespace vt::core;
using namespace vt::net;
using namespace std::chrono_literals;

namespace {

// The process log written while it lives; a test that fails before reading it still ends the
// capture, so that the next test may capture.
class CapturedLog {
 public:
  CapturedLog() { testing::internal::CaptureStderr(); }
  ~CapturedLog() {
    if (!read_) (void)testing::internal::GetCapturedStderr();
  }
  std::string text() {
    read_ = true;
    return testing::internal::GetCapturedStderr();
  }

 private:
  bool read_ = false;
};

// The outbox's bounds in a test's process.
struct OutboxBounds {
  int64_t mails = kMailOutboxMaxMails;
  int64_t bytes = kMailOutboxMaxBytes;
};

class MailOutboxTest : public test::SchemaTablesTest {
 protected:
  void SetUp() override {
    SchemaTablesTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    openWithTables({"vt_mail_outbox"});
  }
  void TearDown() override {
    SetSmtpTransport(SmtpTransport{});
    SchemaTablesTest::TearDown();
  }

  // The mail server, reached through a proxy the test cuts and restores.
  void useSink(const test::SmtpSink& sink) {
    server_.emplace("127.0.0.1", sink.implicitTLSPort);
    SmtpTransport transport = sink.transport();
    transport.connectTo = {sink.host + ":465:127.0.0.1:" + std::to_string(server_->port())};
    SetSmtpTransport(transport);
    config_ = std::make_shared<const Config>(test::sinkConfig(sink, 465));
    workdir_.emplace(*config_);
    to_ = test::uniqueRecipient("outbox");
  }
  test::CuttableProxy& server() { return *server_; }

  // A process of the site: its own database handle (the one given, else a new one), its own
  // background work and outbox, on the test's clock.
  struct Process {
    std::shared_ptr<db::Database> db;
    std::unique_ptr<SiteWork> work;
    MailOutbox& outbox() { return work->mail(); }
  };
  Process process(OutboxBounds bounds = {}, std::shared_ptr<db::Database> handle = nullptr) {
    if (!handle) {
      auto opened = db::OpenMySQL(dbConfig);
      EXPECT_TRUE(opened) << opened.error().message;
      handle = *opened;
    }
    auto config = config_;
    MailOutboxOptions options{.clockMs = [this] { return clockMs_.load(); },
                              .maxMails = bounds.mails,
                              .maxBytes = bounds.bytes,
                              .lookAgain = std::chrono::milliseconds(50)};
    return {handle, std::make_unique<SiteWork>(
                        handle, [config] { return config; }, options)};
  }

  OutgoingMail notice(int n) const {
    return {
        .to = to_, .subject = "notice " + std::to_string(n), .html = "<p>n</p>", .mailType = "ticket", .relatedID = n};
  }
  // How many times each subject reached the sink.
  std::map<std::string, int> arrived() const {
    std::map<std::string, int> subjects;
    for (const test::SinkMail& mail : sinkEnv_->mailsTo(to_)) ++subjects[mail.decodedHeader("Subject")];
    return subjects;
  }
  std::map<std::string, int> eachOnce(int from, int to) const {
    std::map<std::string, int> subjects;
    for (int n = from; n <= to; ++n) subjects["notice " + std::to_string(n)] = 1;
    return subjects;
  }

  int64_t scalar(const std::string& sql) {
    auto value = db::GetDB()->GetOnePrepared(sql);
    EXPECT_TRUE(value) << sql;
    return value ? db::toInt64(*value) : -1;
  }
  int64_t waiting() { return scalar("SELECT COUNT(*) FROM vt_mail_outbox"); }
  // The status of each mail log record for the test's recipient, in order.
  std::vector<int64_t> attempts() const {
    std::vector<int64_t> statuses;
    for (const std::string& line : workdir_->mailLogLines()) {
      auto record = boost::json::parse(line).as_object();
      if (record["to_email"].as_string() == to_) statuses.push_back(record["status"].as_int64());
    }
    return statuses;
  }
  void advance(std::chrono::milliseconds by) { clockMs_ += by.count(); }

  std::optional<test::SmtpSink> sinkEnv_ = test::SmtpSink::fromEnv();
  std::atomic<int64_t> clockMs_{1'700'000'000'000};
  std::shared_ptr<const Config> config_;
  std::string to_;

 private:
  std::optional<test::CuttableProxy> server_;
  std::optional<test::MailWorkdir> workdir_;
};

// The mail server is down while 30 notices are queued, the process stops, and a new one starts
// on the same database with the server back: every notice arrives, once. A queue in memory lost
// every mail still waiting at a stop.
TEST_F(MailOutboxTest, MailWaitingThroughAnOutageAndARestartArrivesOnceEach) {
  VT_REQUIRE_SMTP_SINK(sink);
  useSink(sink);
  constexpr int kNotices = 30;
  server().cut();
  {
    Process first = process();
    for (int n = 1; n <= kNotices; ++n) first.outbox().queue(notice(n));
    ASSERT_TRUE(test::eventually(
        [&] { return scalar("SELECT COUNT(*) FROM vt_mail_outbox WHERE attempts = 1") == kNotices; }, 60s))
        << "every notice was tried once and waits for its next attempt";
    first.work->stop(1s);
  }
  EXPECT_EQ(waiting(), kNotices) << "a stop leaves the mail waiting in the outbox";
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM vt_mail_outbox WHERE claimed_by <> ''"), 0);
  EXPECT_TRUE(sink.mailsTo(to_).empty());

  server().restore();
  Process second = process();
  advance(kMailRetryPauses[0]);
  second.outbox().wake();
  ASSERT_TRUE(test::eventually([&] { return waiting() == 0; }, 60s)) << waiting() << " still waiting";
  EXPECT_EQ(arrived(), eachOnce(1, kNotices));
}

// Two processes send from one outbox at once: each mail is claimed by one of them, and goes out
// once.
TEST_F(MailOutboxTest, TwoProcessesOverOneDatabaseNeverSendAMailTwice) {
  VT_REQUIRE_SMTP_SINK(sink);
  useSink(sink);
  constexpr int kMails = 40;
  Process one = process(), two = process();
  for (int n = 1; n <= kMails; ++n) (n % 2 ? one : two).outbox().queue(notice(n));
  ASSERT_TRUE(test::eventually([&] { return waiting() == 0; }, 60s)) << waiting() << " still waiting";
  EXPECT_EQ(arrived(), eachOnce(1, kMails));
}

// A mail the server did not take is never counted as sent: one it may take later waits, its
// attempt counted, for the first pause; one it refused (a wrong password) is given up at once and
// named. Either way the attempt is a line of the mail log.
TEST_F(MailOutboxTest, AMailTheServerDidNotTakeIsNeverCountedAsSent) {
  VT_REQUIRE_SMTP_SINK(sink);
  struct Case {
    const char* name;
    bool serverDown;
    const char* password;  // null: the right one
    int64_t waitingAfter;
    const char* logged;
  } cases[] = {
      {"server down", true, nullptr, 1, ""},
      {"refused", false, "not-the-password", 0, "related_id=7 given up, attempts 1: smtp: "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(db::GetDB()->DeletePrepared("DELETE FROM vt_mail_outbox"));
    useSink(sink);
    if (c.password) {
      Config refused = *config_;
      refused.mail.smtpPass = c.password;
      config_ = std::make_shared<const Config>(refused);
    }
    if (c.serverDown) server().cut();
    auto outcome = std::make_shared<std::promise<Status>>();
    std::future<Status> settled = outcome->get_future();
    CapturedLog log;
    {
      Process p = process();
      const int64_t queuedAt = clockMs_.load();
      p.outbox().queue(notice(7), [outcome](const Status& sent) { outcome->set_value(sent); });
      ASSERT_TRUE(test::eventually([&] { return attempts().size() == 1; })) << "one attempt";
      ASSERT_TRUE(test::eventually([&] {
        return waiting() == c.waitingAfter && scalar("SELECT COUNT(*) FROM vt_mail_outbox WHERE claimed_by <> ''") == 0;
      }));
      if (c.waitingAfter > 0) {
        EXPECT_EQ(scalar("SELECT attempts FROM vt_mail_outbox"), 1);
        EXPECT_EQ(scalar("SELECT next_attempt_at FROM vt_mail_outbox"),
                  queuedAt + std::chrono::milliseconds(kMailRetryPauses[0]).count());
        EXPECT_EQ(settled.wait_for(0s), std::future_status::timeout) << "a mail still waiting is not settled";
      } else {
        ASSERT_EQ(settled.wait_for(20s), std::future_status::ready);
        Status sent = settled.get();
        ASSERT_FALSE(sent);
        EXPECT_EQ(sent.error().kind, ErrorKind::BadGateway);
      }
      p.work->stop(1s);
    }
    const std::string processLog = log.text();
    EXPECT_NE(processLog.find(c.logged), std::string::npos) << processLog;
    EXPECT_EQ(attempts(), std::vector<int64_t>{0});
    EXPECT_TRUE(sink.mailsTo(to_).empty());
  }
}

// The attempts follow the pauses, each a line of the mail log, and after the last the mail is
// given up and named: about 16 hours of the test's clock, none of the wall clock's.
TEST_F(MailOutboxTest, RetriesFollowThePausesAndTheLastGivesUp) {
  VT_REQUIRE_SMTP_SINK(sink);
  useSink(sink);
  server().cut();
  CapturedLog log;
  Process p = process();
  p.outbox().queue(notice(3));
  for (std::size_t pause = 0; pause < kMailRetryPauses.size(); ++pause) {
    ASSERT_TRUE(test::eventually([&] {
      return scalar("SELECT attempts FROM vt_mail_outbox WHERE claimed_by = ''") == static_cast<int64_t>(pause) + 1;
    })) << "attempt "
        << pause + 1;
    EXPECT_EQ(scalar("SELECT next_attempt_at FROM vt_mail_outbox"),
              clockMs_.load() + std::chrono::milliseconds(kMailRetryPauses[pause]).count());
    advance(kMailRetryPauses[pause]);
    p.outbox().wake();
  }
  ASSERT_TRUE(test::eventually([&] { return waiting() == 0; }));
  p.work->stop(1s);
  const std::string processLog = log.text();
  EXPECT_NE(processLog.find("[Mail] ticket to=" + to_ + " related_id=3 given up, attempts 10: smtp: "),
            std::string::npos)
      << processLog;
  EXPECT_EQ(attempts(), std::vector<int64_t>(kMailRetryPauses.size() + 1, 0));
}

// An outbox over a bound (as an earlier run, or a smaller bound, left it) makes room before it
// sends: beyond the mails the oldest go first, beyond the bytes the largest (equal sizes, the
// newest), and the administrator's sign-in alert never, though it is the oldest and the largest.
// Each mail given up is named in the log with its bound; the rest arrive.
TEST_F(MailOutboxTest, BeyondABoundTheOutboxGivesUpMailInItsOrderNeverTheSignInAlert) {
  VT_REQUIRE_SMTP_SINK(sink);
  // Mail 1 is the alert; 2 to 5 are notices of 1, 4, 2 and 4 KB.
  const std::map<int, std::size_t> htmlBytes{{1, 6000}, {2, 1000}, {3, 4000}, {4, 2000}, {5, 4000}};
  auto mail = [&](int n) {
    OutgoingMail m = notice(n);
    m.html = std::string(htmlBytes.at(n), 'x');
    if (n == 1) {
      m.mailType = "admin_login_security";
      m.guardsAccount = true;
    }
    return m;
  };
  auto bytes = [&](std::initializer_list<int> mails) {
    int64_t sum = 0;
    for (int n : mails) sum += static_cast<int64_t>(to_.size() + notice(n).subject.size() + htmlBytes.at(n));
    return sum;
  };
  const std::string beyondMails = "more than 3 mails wait in the outbox";
  const std::string beyondFourMails = "more than 4 mails wait in the outbox";
  const std::string beyondBytes = " bytes of mail wait in the outbox";
  struct Case {
    const char* name;
    std::function<OutboxBounds()> bounds;
    std::map<int, std::string> givenUp;  // each mail given up, and what its log line says
  } cases[] = {
      {"mails", [] { return OutboxBounds{.mails = 3}; }, {{2, beyondMails}, {3, beyondMails}}},
      {"bytes, at the bound once the newer 4 KB notice went",
       [&] {
         return OutboxBounds{.bytes = bytes({1, 2, 3, 4})};
       },
       {{5, beyondBytes}}},
      {"mails, then bytes beyond what the oldest freed",
       [&] {
         return OutboxBounds{.mails = 4, .bytes = bytes({1, 3, 4})};
       },
       {{2, beyondFourMails}, {5, beyondBytes}}},
      {"bytes, below the alert alone",
       [] { return OutboxBounds{.bytes = 1}; },
       {{2, beyondBytes}, {3, beyondBytes}, {4, beyondBytes}, {5, beyondBytes}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(db::GetDB()->DeletePrepared("DELETE FROM vt_mail_outbox"));
    useSink(sink);
    for (int n = 1; n <= 5; ++n) {
      const OutgoingMail m = mail(n);
      ASSERT_TRUE(stores::insertOutboxMail(
          *db::GetDB(), {m.to, m.subject, m.html, m.mailType, m.relatedID, m.guardsAccount}, clockMs_.load()));
    }
    ASSERT_EQ(scalar("SELECT SUM(size_bytes) FROM vt_mail_outbox"), bytes({1, 2, 3, 4, 5}));
    CapturedLog log;
    {
      Process p = process(c.bounds());
      ASSERT_TRUE(test::eventually([&] { return waiting() == 0; }, 60s));
      p.work->stop(1s);
    }
    const std::string processLog = log.text();
    std::map<std::string, int> kept;
    for (int n = 1; n <= 5; ++n) {
      const std::string label = "[Mail] " + mail(n).mailType + " to=" + to_ + " related_id=" + std::to_string(n);
      const std::size_t line = processLog.find(label + " given up: ");
      if (!c.givenUp.contains(n)) {
        EXPECT_EQ(line, std::string::npos) << processLog;
        kept["notice " + std::to_string(n)] = 1;
      } else {
        ASSERT_NE(line, std::string::npos) << processLog;
        EXPECT_NE(processLog.substr(line, processLog.find('\n', line) - line).find(c.givenUp.at(n)), std::string::npos)
            << processLog;
      }
    }
    EXPECT_EQ(arrived(), kept);
  }
}

// The sign-in alert the administrator's visit queues is stored as one that guards an account:
// notices queued behind it during an outage of the mail server are given up to keep the outbox
// within its bytes, the alert waits, and arrives once the server is back.
TEST_F(MailOutboxTest, ASignInAlertOutlivesTheNoticesQueuedBehindIt) {
  VT_REQUIRE_SMTP_SINK(sink);
  useSink(sink);
  constexpr int64_t kAdmin = 910101;
  releaseAdminLoginSecurityNotify(kAdmin);
  Config config = *config_;
  config.admin.securityNotifyEmail = to_;
  config_ = std::make_shared<const Config>(config);
  server().cut();
  CapturedLog log;
  Process p = process({.bytes = 1});
  AdminNotifyParams visit;
  visit.Username = "boss";
  visit.UserID = kAdmin;
  visit.IP = "203.0.113.9";
  SendAdminLoginSecurityNotify(p.outbox(), &config, visit);
  for (int n = 1; n <= 3; ++n) p.outbox().queue(notice(n));
  ASSERT_TRUE(test::eventually([&] {
    return waiting() == 1 &&
           scalar(
               "SELECT COUNT(*) FROM vt_mail_outbox WHERE guards_account = 1 AND attempts = 1 AND claimed_by = ''") ==
               1;
  })) << waiting()
      << " waiting";

  server().restore();
  advance(kMailRetryPauses[0]);
  p.outbox().wake();
  ASSERT_TRUE(test::eventually([&] { return waiting() == 0; }, 60s));
  p.work->stop(1s);
  const std::string processLog = log.text();
  for (int n = 1; n <= 3; ++n) {
    EXPECT_NE(processLog.find("related_id=" + std::to_string(n) + " given up: "), std::string::npos) << processLog;
  }
  ASSERT_EQ(sink.mailsTo(to_).size(), 1u);
  EXPECT_EQ(sink.mailsTo(to_)[0].decodedHeader("Subject"), "【Sink Site】管理员登录后台通知");
  releaseAdminLoginSecurityNotify(kAdmin);
}

// A site whose outbox predates the bound by bytes: the migration adds the columns as the install
// script has them, and measures the mails that wait (an alert among them) so that they count.
TEST_F(MailOutboxTest, MailWaitingFromBeforeTheByteBoundIsMeasuredByTheMigration) {
  const std::filesystem::path source = std::getenv("VANTREL_SOURCE_DIR");
  auto run = [&](const char* file) {
    std::ifstream in(source / "migrations" / file);
    std::stringstream text;
    text << in.rdbuf();
    std::string sql = text.str();
    for (std::size_t at; (at = sql.find("__PREFIX__")) != std::string::npos;) sql.replace(at, 10, "vt_");
    Status ran = db::execSchemaSQL(*db::GetDB(), sql);
    ASSERT_TRUE(ran) << file << ": " << ran.error().message;
  };
  auto shape = [&](const std::string& table) {
    auto columns = db::GetDB()->GetOnePrepared(
        "SELECT GROUP_CONCAT(COLUMN_NAME, ' ', COLUMN_TYPE, ' ', IS_NULLABLE, ' ', COALESCE(COLUMN_DEFAULT, '-') "
        "ORDER BY COLUMN_NAME) FROM information_schema.COLUMNS WHERE TABLE_SCHEMA = DATABASE() AND TABLE_NAME = ?",
        {table});
    auto keys = db::GetDB()->GetOnePrepared(
        "SELECT GROUP_CONCAT(INDEX_NAME, ' ', SEQ_IN_INDEX, ' ', COLUMN_NAME ORDER BY INDEX_NAME, SEQ_IN_INDEX) "
        "FROM information_schema.STATISTICS WHERE TABLE_SCHEMA = DATABASE() AND TABLE_NAME = ?",
        {table});
    EXPECT_TRUE(columns && keys);
    return db::toString(columns.value_or(Value())) + " | " + db::toString(keys.value_or(Value()));
  };
  const std::string installed = shape("vt_mail_outbox");
  ASSERT_TRUE(db::GetDB()->UpdatePrepared("DROP TABLE vt_mail_outbox"));
  run("0043_mail_outbox.mysql.sql");
  ASSERT_TRUE(
      db::GetDB()->InsertPrepared("INSERT INTO vt_mail_outbox (to_email, subject, html, mail_type) VALUES "
                                  "('a@example.test', 'Alert', '<p>sign-in</p>', 'admin_login_security'), "
                                  "('b@example.test', 'Notice', NULL, 'ticket')"));
  run("0044_mail_outbox_room.mysql.sql");
  EXPECT_EQ(shape("vt_mail_outbox"), installed);
  auto measured = db::GetDB()->GetOnePrepared(
      "SELECT GROUP_CONCAT(guards_account, ':', size_bytes ORDER BY id) FROM vt_mail_outbox");
  ASSERT_TRUE(measured) << measured.error().message;
  EXPECT_EQ(db::toString(*measured), "1:33,0:20") << "the alert guards an account; a NULL body counts nothing";
}

// The database is down when mail is queued: it is held in memory, said so in the log, stored when
// the database is back (said so too), and sent.
TEST_F(MailOutboxTest, MailQueuedWhileTheDatabaseIsDownIsStoredOnceItIsBack) {
  VT_REQUIRE_SMTP_SINK(sink);
  useSink(sink);
  test::CuttableProxy databaseLink(dbConfig.host, std::stoi(dbConfig.port));
  db::DatabaseConfig viaLink = dbConfig;
  viaLink.port = std::to_string(databaseLink.port());
  auto handle = db::OpenMySQL(viaLink);
  ASSERT_TRUE(handle) << handle.error().message;
  CapturedLog log;
  Process p = process({}, *handle);
  databaseLink.cut();
  for (int n = 1; n <= 3; ++n) p.outbox().queue(notice(n));
  EXPECT_EQ(p.outbox().held(), 3u);
  databaseLink.restore();
  ASSERT_TRUE(test::eventually([&] { return p.outbox().held() == 0; }));
  ASSERT_TRUE(test::eventually([&] { return arrived().size() == 3 && waiting() == 0; }, 60s));
  p.work->stop(1s);
  const std::string processLog = log.text();
  EXPECT_NE(processLog.find("[Mail] the database cannot take mail ("), std::string::npos) << processLog;
  EXPECT_NE(processLog.find("[Mail] 3 mails held while the database could not take them are in the outbox"),
            std::string::npos)
      << processLog;
  EXPECT_EQ(arrived(), eachOnce(1, 3));
}

// A process that claimed a mail and died holds it only until its claim runs out; then another
// sends it, once.
TEST_F(MailOutboxTest, AMailClaimedByAProcessThatDiedIsSentOnceItsClaimRunsOut) {
  VT_REQUIRE_SMTP_SINK(sink);
  useSink(sink);
  const OutgoingMail m = notice(1);
  ASSERT_TRUE(
      stores::insertOutboxMail(*db::GetDB(), {m.to, m.subject, m.html, m.mailType, m.relatedID}, clockMs_.load()));
  const int64_t leaseEnds = clockMs_.load() + std::chrono::milliseconds(kMailClaimLease).count();
  auto claimed = stores::claimDueOutboxMail(*db::GetDB(), "gone:1:x#1", clockMs_.load(), leaseEnds);
  ASSERT_TRUE(claimed && *claimed);
  Process p = process();
  advance(kMailClaimLease - 1s);
  // A mail queued now is due before the claim runs out: once it went, the claimed one was passed over.
  p.outbox().queue(notice(2));
  // Removed from the outbox only after the server accepted it, so a moment after it arrived.
  ASSERT_TRUE(test::eventually([&] { return arrived().size() == 1 && waiting() == 1; }, 60s))
      << arrived().size() << " arrived, " << waiting() << " waiting";
  EXPECT_EQ(arrived(), eachOnce(2, 2)) << "not taken while the claim runs";
  advance(1s);
  p.outbox().wake();
  ASSERT_TRUE(test::eventually([&] { return waiting() == 0; }, 60s));
  EXPECT_EQ(arrived(), eachOnce(1, 2));
}

// A stop waits a bounded time for a mail whose server hangs, then cancels the call: the mail is
// due again at once, its attempt not counted, and the next start sends it.
TEST_F(MailOutboxTest, AStopCancelsAHangingCallAndTheNextStartSendsTheMail) {
  VT_REQUIRE_SMTP_SINK(sink);
  useSink(sink);
  server().hold();
  {
    Process first = process();
    first.outbox().queue(notice(1));
    ASSERT_TRUE(server().waitForAccepted(1)) << "the mail is in flight";
    first.work->stop(100ms);
  }
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM vt_mail_outbox WHERE attempts = 0 AND claimed_by = ''"), 1);
  EXPECT_LE(scalar("SELECT next_attempt_at FROM vt_mail_outbox"), clockMs_.load());
  server().resume();
  Process second = process();
  ASSERT_TRUE(test::eventually([&] { return waiting() == 0; }, 60s));
  EXPECT_EQ(arrived(), eachOnce(1, 1));
}

}  // namespace
}  // namespace vt::services
