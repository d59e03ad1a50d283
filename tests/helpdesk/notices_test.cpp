/*
 * Drives the ticket and inquiry handlers, then looks in a test mail server for the notices they
 * cause. useSink installs a transport and a site config that point outgoing mail at the sink, so
 * it has to run before the handler is called; TearDown puts a default transport back and drops the
 * config. Each test asks uniqueRecipient for its own alert address and looks only at mail to that
 * address. A 200 response does not mean the mail has arrived, so the tests wait or poll for it.
 */
#include <gtest/gtest.h>

#include <optional>

#include "helpdesk/helpdesk_fixture.h"
#include "helpdesk/source_inquiry_api.h"
#include "helpdesk/user_tickets_api.h"
#include "platform/net/smtp_client.h"
#include "services/mail_test_support.h"
#include "support/tcp_faults.h"

namespace vt::helpdesk {

using namespace vt::core;
using namespace vt::net;

namespace {

// The administrator's notices reach the SMTP test sink: a new ticket, a member's reply and a
// source inquiry, each with the texts people typed and escaped.
class HelpdeskNoticesTest : public test::HelpdeskTest {
 protected:
  // The config is dropped here by hand because a member would otherwise live until the fixture's
  // destructor, which runs after the base TearDown.
  void TearDown() override {
    SetSmtpTransport(SmtpTransport{});
    mailConfig_.reset();
    test::HelpdeskTest::TearDown();
  }
  void useSink(const test::SmtpSink& sink, const std::string& alertTo) { useSink(sink, alertTo, sink.transport()); }
  // Taking the transport separately lets a test put something between the mailer and the sink
  // while the config stays the same.
  void useSink(const test::SmtpSink& sink, const std::string& alertTo, const SmtpTransport& transport) {
    SetSmtpTransport(transport);
    Config c = test::sinkConfig(sink, 465);
    c.app.itemURLSecret = "vantrel_test_secret_for_catalogue_cards_0123456789";
    c.mail.notifyAdminOnTicket = true;
    c.mail.notifyAdminOnInquiry = true;
    c.mail.alertEmail = alertTo;
    // emplace destroys a config left by an earlier call before it builds the new one, so two
    // scopes never overlap.
    mailConfig_.emplace(c);
  }

 private:
  std::optional<test::ScopedSiteConfig> mailConfig_;
};

TEST_F(HelpdeskNoticesTest, TicketAndReplyMailTheAdministrator) {
  VT_REQUIRE_SMTP_SINK(sink);
  const std::string to = test::uniqueRecipient("tickets");
  useSink(sink, to);
  http::Response res = call(HandleAPIUserTicketCreate, as("member", "POST", "/api/user/ticket/create",
                                                          test::formOf({{"category", "billing"},
                                                                        {"title", "Refund & <i>invoice</i>"},
                                                                        {"content", "Paid twice for 5 < 6 items"},
                                                                        {"priority", "4"}})));
  ASSERT_EQ(res.status, 200) << res.body;
  // Copied into a string of its own, since data() returns a temporary object that is gone at the
  // end of the statement.
  const std::string ticketNo(data(res)["ticket_no"].as_string());
  const int64_t id = data(res)["ticket_id"].as_int64();
  auto mail = sink.waitForMailTo(to);
  ASSERT_TRUE(mail);
  EXPECT_NE(mail->decodedHeader("Subject").find(ticketNo), std::string::npos);
  // The typed "5 < 6" must come out as "5 &lt; 6"; finding the raw text would mean it went into
  // the HTML unescaped.
  EXPECT_NE(mail->html().find("Paid twice for 5 &lt; 6 items"), std::string::npos);
  EXPECT_NE(mail->html().find("/admin/tickets"), std::string::npos);

  res = call(HandleAPIUserTicketReply, as("member", "POST", "/api/user/ticket/reply",
                                          test::formOf({{"ticket_id", std::to_string(id)}, {"content", "Any news?"}})));
  ASSERT_EQ(res.status, 200) << res.body;
  // The count includes the ticket's own notice, so the reply's mail makes it two.
  EXPECT_TRUE(test::eventually([&] { return sink.mailsTo(to).size() == 2; }));
  bool replyMail = false;
  // Both mails are searched, so the test does not depend on the order in which the sink lists
  // them.
  for (const auto& m : sink.mailsTo(to)) replyMail |= m.html().find("Any news?") != std::string::npos;
  EXPECT_TRUE(replyMail);
}

TEST_F(HelpdeskNoticesTest, InquiryMailsTheAdministrator) {
  VT_REQUIRE_SMTP_SINK(sink);
  const std::string to = test::uniqueRecipient("inquiry");
  useSink(sink, to);
  http::Request req = as("member", "POST", "/api/source/inquiry");
  req.body = R"({"contact": "qq 88886666", "description": "A forum system with a mobile theme"})";
  http::Response res = call(HandleAPISourceInquiry, req, RouteContract::visitor());
  ASSERT_EQ(res.status, 200) << res.body;
  auto mail = sink.waitForMailTo(to);
  ASSERT_TRUE(mail);
  EXPECT_NE(mail->html().find("qq 88886666"), std::string::npos);
  EXPECT_NE(mail->html().find("member"), std::string::npos);
  EXPECT_NE(mail->html().find("/admin/source-inquiries"), std::string::npos);
}

// The mail server hangs with the notices of a new ticket and of its reply in flight, then drops
// their connections: both go out once it is back. They were once recorded as failed and never
// tried again.
TEST_F(HelpdeskNoticesTest, NoticesInFlightWhenTheServerDropsGoOutWhenItIsBack) {
  VT_REQUIRE_SMTP_SINK(sink);
  test::CuttableProxy server("127.0.0.1", sink.implicitTLSPort);
  SmtpTransport viaServer = sink.transport();
  // The entry reads host:port:new host:new port, so its 465 has to match the port useSink gives to
  // sinkConfig; otherwise the mail would bypass the proxy.
  viaServer.connectTo = {sink.host + ":465:127.0.0.1:" + std::to_string(server.port())};
  const std::string to = test::uniqueRecipient("hiccup");
  useSink(sink, to, viaServer);

  // Held before the first request, so that neither notice can be delivered before the cut.
  server.hold();
  http::Response res = call(HandleAPIUserTicketCreate,
                            as("member", "POST", "/api/user/ticket/create",
                               test::formOf({{"category", "billing"}, {"title", "Hiccup"}, {"content", "First"}})));
  ASSERT_EQ(res.status, 200) << res.body;
  res =
      call(HandleAPIUserTicketReply,
           as("member", "POST", "/api/user/ticket/reply",
              test::formOf({{"ticket_id", std::to_string(data(res)["ticket_id"].as_int64())}, {"content", "Second"}})));
  ASSERT_EQ(res.status, 200) << res.body;
  // Without this wait the cut could come before a notice had connected, and that notice would
  // never meet the failure under test.
  ASSERT_TRUE(server.waitForAccepted(2)) << "both notices are in flight";
  server.cut();
  server.restore();

  // The long limit leaves time for both notices to be sent again after the dropped connections.
  EXPECT_TRUE(test::eventually([&] { return sink.mailsTo(to).size() == 2; }, std::chrono::seconds(60)))
      << sink.mailsTo(to).size() << " of 2 notices arrived";
  std::string bodies;
  for (const auto& mail : sink.mailsTo(to)) bodies += mail.html();
  EXPECT_NE(bodies.find("First"), std::string::npos);
  EXPECT_NE(bodies.find("Second"), std::string::npos);
}

}  // namespace
}  // namespace vt::helpdesk
