/*
 * Checks mail sending against a real SMTP sink and against loopback ports that hang or refuse. A
 * test installs a transport, sends one or more mails, and then compares the returned status with
 * what the server saw and, where the logging path is used, with the mail log record. Failures are
 * told apart by kind: a refusal is final, while a server that is down or silent may be tried
 * again. The transport is process-wide, so the fixture resets it after each test.
 */
#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <boost/json.hpp>

#include "mail_test_support.h"
#include "platform/net/smtp_client.h"
#include "services/mail/send_mail.h"
#include "support/test_call.h"

namespace vt::services {

using namespace vt::core;
using namespace vt::net;

namespace {

// A loopback port that completes TCP handshakes (the kernel does that for a listening socket)
// but never answers: a server that hangs.
class SilentServer {
 public:
  // The port is left at 0, so the kernel picks a free one and getsockname reads it back. The
  // checks are EXPECT because gtest's ASSERT macros cannot be used in a constructor.
  SilentServer() {
    fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    EXPECT_EQ(::bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    EXPECT_EQ(::listen(fd_, 8), 0);
    socklen_t len = sizeof addr;
    ::getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &len);
    port_ = ntohs(addr.sin_port);
    ::fcntl(fd_, F_SETFL, O_NONBLOCK);
  }
  ~SilentServer() { ::close(fd_); }
  int port() const { return port_; }
  // The socket is non-blocking, so accept fails at once when nobody has connected instead of
  // hanging the test. A call that returns true takes that connection off the queue, so asking
  // again reports only further ones.
  bool wasContacted() {
    int client = ::accept(fd_, nullptr, nullptr);
    if (client < 0) return false;
    ::close(client);
    return true;
  }

 private:
  int fd_ = -1;
  int port_ = 0;
};

// A loopback port nobody listens on.
int closedPort() {
  // The probe's destructor closes the socket on return, after the port number has been read, which
  // leaves a port with no listener.
  SilentServer probe;
  return probe.port();
}

class MailDeliveryTest : public ::testing::Test {
 protected:
  void TearDown() override { SetSmtpTransport(SmtpTransport{}); }

  // The log record of one mail. Log lines are appended in the background, so a line of an
  // earlier test's mail can still land in this test's directory: match, never take the last.
  static boost::json::object logRecordTo(const test::MailWorkdir& dir, std::string_view to) {
    // Stays empty if no record turns up in time. The as_int64 and as_string calls in the tests
    // then throw on the missing value, so the test cannot go on with a blank record.
    boost::json::object found;
    EXPECT_TRUE(test::eventually([&] {
      for (const std::string& line : dir.mailLogLines()) {
        auto record = boost::json::parse(line).as_object();
        // Looking up a missing key on this object inserts a null, so the type is checked before
        // the text is compared.
        if (record["to_email"].is_string() && record["to_email"].as_string() == to) {
          found = record;
          return true;
        }
      }
      return false;
    })) << "no log record for "
        << to;
    return found;
  }
};

TEST_F(MailDeliveryTest, DeliversOverStartTLSAndImplicitTLS) {
  VT_REQUIRE_SMTP_SINK(sink);
  SetSmtpTransport(sink.transport());
  // Port 587 starts in plain text and upgrades with STARTTLS, while 465 speaks TLS from the first
  // byte. Both must deliver the same mail.
  for (int port : {587, 465}) {
    SCOPED_TRACE(port);
    const Config config = test::sinkConfig(sink, port);
    test::MailWorkdir dir(config);
    std::string to = test::uniqueRecipient("tls");
    // Far longer than the 5003 bytes expected in the log, so the test can tell the shortened log
    // copy from the full body that is delivered.
    std::string html = "<p>你好 " + std::to_string(port) + "</p>" + std::string(12000, 'x');
    // The CR LF pair in the subject must become one space, not two, both in the header and in the
    // log record.
    Status sent = SendMailHTML(test::testCall(), config, to, "新工单\r\n第二行", html, "ticket", 42);
    ASSERT_TRUE(sent) << sent.error().message;

    auto mail = sink.waitForMailTo(to);
    ASSERT_TRUE(mail);
    EXPECT_EQ(mail->header("X-Sink-TLS"), "yes");
    EXPECT_EQ(mail->header("X-Sink-Auth-Login"), sink.user);
    EXPECT_EQ(mail->header("X-Sink-Mail-From"), "noreply@example.test");
    // The display name is not plain ASCII, so it travels as a Base64 encoded word while the
    // address stays readable.
    EXPECT_EQ(mail->header("From"), "=?UTF-8?B?VmFudHJlbCDpgJrnn6U=?= <noreply@example.test>");
    EXPECT_EQ(mail->header("To"), to);
    EXPECT_EQ(mail->decodedHeader("Subject"), "新工单 第二行");
    EXPECT_EQ(mail->html(), html);  // the whole body travels, only the log is cut

    auto record = logRecordTo(dir, to);
    EXPECT_EQ(record["status"].as_int64(), 1);
    EXPECT_EQ(record["subject"].as_string(), "新工单 第二行");
    EXPECT_EQ(record["body"].as_string().size(), 5003u);
    EXPECT_EQ(record["mail_type"].as_string(), "ticket");
    EXPECT_EQ(record["related_id"].as_int64(), 42);
  }
}

TEST_F(MailDeliveryTest, SubjectLineBreakBecomesASpace) {
  VT_REQUIRE_SMTP_SINK(sink);
  SetSmtpTransport(sink.transport());
  const Config config = test::sinkConfig(sink, 465);
  test::MailWorkdir dir(config);
  std::string to = test::uniqueRecipient("subject");
  // A lone LF is treated like CR LF, and the blanks at both ends are trimmed.
  ASSERT_TRUE(SendMailHTML(test::testCall(), config, to, " Line one\nLine two ", "<p>x</p>", "ticket", 1));
  auto mail = sink.waitForMailTo(to);
  ASSERT_TRUE(mail);
  EXPECT_EQ(mail->decodedHeader("Subject"), "Line one Line two");
}

TEST_F(MailDeliveryTest, WrongPasswordFailsAndIsLoggedWithoutTheSecret) {
  VT_REQUIRE_SMTP_SINK(sink);
  SetSmtpTransport(sink.transport());
  for (int port : {587, 465}) {
    SCOPED_TRACE(port);
    Config config = test::sinkConfig(sink, port);
    config.mail.smtpPass = "not-the-password-xyz";
    test::MailWorkdir dir(config);
    std::string to = test::uniqueRecipient("wrongpw");

    testing::internal::CaptureStderr();
    Status sent = SendMailHTML(test::testCall(), config, to, "s", "<p>x</p>", "source_inquiry", 9);
    // The capture is closed before the first ASSERT, so a failing check cannot leave stderr
    // redirected for later tests.
    std::string processLog = testing::internal::GetCapturedStderr();
    ASSERT_FALSE(sent);
    EXPECT_EQ(sent.error().kind, ErrorKind::BadGateway) << "a refusal is final";
    EXPECT_NE(processLog.find("[Mail] 发送失败 to=" + to + " type=source_inquiry related_id=9: smtp: "),
              std::string::npos)
        << processLog;
    EXPECT_EQ(processLog.find("not-the-password-xyz"), std::string::npos);

    auto record = logRecordTo(dir, to);
    EXPECT_EQ(record["status"].as_int64(), 0);
    EXPECT_EQ(record["error_msg"].as_string(), sent.error().message);
    // Serializing the whole record searches all its fields for the password, not just the error
    // text.
    EXPECT_EQ(boost::json::serialize(record).find("not-the-password-xyz"), std::string::npos);
    EXPECT_TRUE(sink.mailsTo(to).empty());
  }
}

TEST_F(MailDeliveryTest, ImplicitTLSAuthenticatesEvenWithoutAUser) {
  VT_REQUIRE_SMTP_SINK(sink);
  SetSmtpTransport(sink.transport());
  Config config = test::sinkConfig(sink, 465);
  config.mail.smtpUser = "";
  config.mail.smtpPass = "";
  // Calls the delivery function directly with the mail settings alone, so this test needs no log
  // directory and looks only at the returned error.
  Status sent = deliverMailHTML(test::testCall(), config.mail, test::uniqueRecipient("nouser"), "s", "<p>x</p>");
  ASSERT_FALSE(sent);
  // Refused at AUTH, not at MAIL FROM (which is what a session without AUTH runs into).
  EXPECT_NE(sent.error().message.find("Login denied"), std::string::npos) << sent.error().message;
}

TEST_F(MailDeliveryTest, UntrustedCertificateIsRefused) {
  VT_REQUIRE_SMTP_SINK(sink);
  SmtpTransport transport = sink.transport();
  transport.caFile = "";  // the system's roots do not know the sink's self-signed certificate
  SetSmtpTransport(transport);
  for (int port : {587, 465}) {
    // Verification has to fail on both routes, after the STARTTLS upgrade on 587 and at the start
    // of the connection on 465.
    Status sent =
        deliverMailHTML(test::testCall(), test::sinkConfig(sink, port).mail, test::uniqueRecipient("ca"), "s", "x");
    ASSERT_FALSE(sent) << port;
    EXPECT_EQ(sent.error().kind, ErrorKind::BadGateway) << port << ": a certificate is not mended by waiting";
  }
}

TEST_F(MailDeliveryTest, ServerDownOrSilentFailsWithinTheTimeLimits) {
  SilentServer silent;
  // The silent server is still holding its own port here, so the closed port is a different one.
  int refused = closedPort();
  SmtpTransport transport;
  // On port 465 the TCP connection succeeds but the TLS handshake gets no answer, so this limit is
  // what ends the attempt. On 587 the connection is refused straight away.
  transport.conversationTimeout = std::chrono::seconds(2);
  // An entry reads host:port:target host:target port. The configured name is kept for the mail
  // session while the connection goes to the loopback port.
  transport.connectTo = {"mail.example.test:465:127.0.0.1:" + std::to_string(silent.port()),
                         "mail.example.test:587:127.0.0.1:" + std::to_string(refused)};
  SetSmtpTransport(transport);

  Config config;
  config.mail.enable = true;
  config.mail.smtpHost = "mail.example.test";
  config.mail.fromEmail = "noreply@example.test";
  config.mail.smtpUser = "u";
  config.mail.smtpPass = "p";
  for (int port : {465, 587}) {
    SCOPED_TRACE(port);
    config.mail.smtpPort = port;
    test::MailWorkdir dir(config);
    testing::internal::CaptureStderr();
    Status sent = SendMailHTML(test::testCall(), config, "admin@example.test", "s", "<p>x</p>", "daily_report", 0);
    std::string processLog = testing::internal::GetCapturedStderr();
    ASSERT_FALSE(sent);
    EXPECT_EQ(sent.error().kind, ErrorKind::Unavailable) << "the server may answer later";
    EXPECT_NE(processLog.find("[Mail] 发送失败 to=admin@example.test type=daily_report related_id=0: "),
              std::string::npos);
    auto record = logRecordTo(dir, "admin@example.test");
    EXPECT_EQ(record["status"].as_int64(), 0);
    EXPECT_FALSE(record["error_msg"].as_string().empty());
  }
  // Shows that the attempt on 465 reached the silent server and then timed out, rather than
  // failing before it connected.
  EXPECT_TRUE(silent.wasContacted());
}

// The configured host name counts as remote even though connectTo leads to loopback. With a user
// and password set and port 25 offering no TLS, the send is refused before any connection is
// opened.
TEST_F(MailDeliveryTest, CredentialsNeverCrossAPlainConnectionToARemoteHost) {
  SilentServer server;
  SmtpTransport transport;
  transport.connectTo = {"mail.example.test:25:127.0.0.1:" + std::to_string(server.port())};
  transport.conversationTimeout = std::chrono::seconds(2);
  SetSmtpTransport(transport);
  Config config;
  config.mail.enable = true;
  config.mail.smtpHost = "mail.example.test";
  config.mail.smtpPort = 25;
  config.mail.smtpUser = "user";
  config.mail.smtpPass = "secret";
  config.mail.fromEmail = "noreply@example.test";
  test::MailWorkdir dir(config);

  Status sent = SendMailHTML(test::testCall(), config, "admin@example.test", "s", "<p>x</p>", "ticket", 3);
  ASSERT_FALSE(sent);
  EXPECT_EQ(sent.error().message, "smtp: unencrypted connection");
  // The kernel would have queued even a connection that was dropped at once, so an empty queue
  // shows that none was made.
  EXPECT_FALSE(server.wasContacted());
  auto record = logRecordTo(dir, "admin@example.test");
  EXPECT_EQ(record["status"].as_int64(), 0);
  EXPECT_EQ(record["error_msg"].as_string(), "smtp: unencrypted connection");
}

TEST_F(MailDeliveryTest, RecipientThatCouldInjectHeadersIsRefusedAndLogged) {
  SilentServer server;
  SmtpTransport transport;
  transport.connectTo = {"mail.example.test:465:127.0.0.1:" + std::to_string(server.port())};
  SetSmtpTransport(transport);
  Config config;
  config.mail.enable = true;
  config.mail.smtpHost = "mail.example.test";
  config.mail.fromEmail = "noreply@example.test";
  test::MailWorkdir dir(config);

  // Written into the To header as it stands, the line break would start a Bcc header with a second
  // recipient. The address must be refused before the server is contacted.
  const std::string to = "a@example.test\r\nBcc: victim@example.test";
  Status sent = SendMailHTML(test::testCall(), config, to, "s", "<p>x</p>", "ticket", 4);
  ASSERT_FALSE(sent);
  EXPECT_FALSE(server.wasContacted());
  // The record is found by the complete address, line break included. JSON escapes the break, so
  // the record still fits on one log line.
  EXPECT_EQ(logRecordTo(dir, to)["status"].as_int64(), 0);
}

}  // namespace
}  // namespace vt::services
