// Queued mail against the SMTP test sink: a mail the server could not take for a while goes out
// once it can, every attempt in the mail log; a mail the server refuses is given up at once and
// named in the process log.
#include "services/mail/mail_queue.h"

#include <gtest/gtest.h>

#include <boost/json.hpp>
#include <future>

#include "mail_test_support.h"
#include "platform/net/smtp_client.h"
#include "support/tcp_faults.h"

namespace vt::services {

using namespace vt::core;
using namespace vt::net;
using namespace std::chrono_literals;

namespace {

class MailQueueTest : public ::testing::Test {
 protected:
  void TearDown() override { SetSmtpTransport(SmtpTransport{}); }

  // The outcome of a mail queued now, once it is sent or given up.
  static std::future<Status> queued(const Config& config, const std::string& to) {
    auto outcome = std::make_shared<std::promise<Status>>();
    std::future<Status> done = outcome->get_future();
    queueMail(std::make_shared<const Config>(config),
              {.to = to, .subject = "s", .html = "<p>x</p>", .mailType = "ticket", .relatedID = 7},
              [outcome](const Status& sent) { outcome->set_value(sent); });
    return done;
  }

  // The status of each mail log record for the recipient, in order.
  static std::vector<int64_t> attemptsTo(const test::MailWorkdir& dir, std::string_view to) {
    std::vector<int64_t> statuses;
    for (const std::string& line : dir.mailLogLines()) {
      auto record = boost::json::parse(line).as_object();
      if (record["to_email"].as_string() == to) statuses.push_back(record["status"].as_int64());
    }
    return statuses;
  }
};

TEST_F(MailQueueTest, AMailTheServerCouldNotTakeGoesOutWhenItCan) {
  VT_REQUIRE_SMTP_SINK(sink);
  test::CuttableProxy server("127.0.0.1", sink.implicitTLSPort);
  SmtpTransport transport = sink.transport();
  transport.connectTo = {sink.host + ":465:127.0.0.1:" + std::to_string(server.port())};
  SetSmtpTransport(transport);
  const Config config = test::sinkConfig(sink, 465);
  test::MailWorkdir dir(config);
  const std::string to = test::uniqueRecipient("later");

  server.cut();
  std::future<Status> outcome = queued(config, to);
  ASSERT_TRUE(test::eventually([&] { return attemptsTo(dir, to).size() == 1; })) << "the first attempt failed";
  server.restore();
  ASSERT_EQ(outcome.wait_for(60s), std::future_status::ready);
  EXPECT_TRUE(outcome.get());
  EXPECT_EQ(sink.mailsTo(to).size(), 1u);
  EXPECT_TRUE(test::eventually([&] { return attemptsTo(dir, to) == std::vector<int64_t>{0, 1}; }));
  EXPECT_EQ(mailsPending(), 0u);
}

TEST_F(MailQueueTest, ARefusedMailIsGivenUpAtOnceAndNamed) {
  VT_REQUIRE_SMTP_SINK(sink);
  SetSmtpTransport(sink.transport());
  Config config = test::sinkConfig(sink, 465);
  config.mail.smtpPass = "not-the-password";
  test::MailWorkdir dir(config);
  const std::string to = test::uniqueRecipient("refused");

  testing::internal::CaptureStderr();
  std::future<Status> outcome = queued(config, to);
  ASSERT_EQ(outcome.wait_for(60s), std::future_status::ready);
  const std::string processLog = testing::internal::GetCapturedStderr();
  Status sent = outcome.get();
  ASSERT_FALSE(sent);
  EXPECT_EQ(sent.error().kind, ErrorKind::BadGateway);
  EXPECT_NE(processLog.find("[Mail] ticket to=" + to + " related_id=7 given up, attempts 1: smtp: "), std::string::npos)
      << processLog;
  EXPECT_TRUE(test::eventually([&] { return attemptsTo(dir, to) == std::vector<int64_t>{0}; }));
  EXPECT_TRUE(sink.mailsTo(to).empty());
}

}  // namespace
}  // namespace vt::services
