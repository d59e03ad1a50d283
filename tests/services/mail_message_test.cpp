/*
 * Checks how a mail becomes the text sent over SMTP, and how the port setting selects a
 * connection. buildMailMessage puts headers in a fixed order ahead of a base64 body and fails on
 * addresses that could add headers or recipients. encodeHeaderWords and rfc5322Date are also
 * tested alone, since folding and zone offsets have edge cases of their own. Nothing here opens a
 * connection.
 */
#include "services/mail/mail_message.h"

#include <gtest/gtest.h>

#include "mail_test_support.h"
#include "platform/net/smtp_client.h"
#include "services/mail/mail_settings.h"

namespace vt::services {

using namespace vt::core;
using namespace vt::net;

namespace {

// Returns only the pieces that end in CRLF and drops a remainder without one. A last line found in
// the result therefore proves that it was terminated.
std::vector<std::string> lines(const std::string& text) {
  std::vector<std::string> out;
  std::size_t start = 0;
  for (std::size_t at; (at = text.find("\r\n", start)) != std::string::npos; start = at + 2)
    out.push_back(text.substr(start, at - start));
  return out;
}

MailMessage sample() {
  return MailMessage{.fromEmail = "noreply@example.test",
                     .fromName = "Site",
                     .to = "admin@example.test",
                     .subject = "Hello",
                     .html = "<p>hi</p>",
                     .date = 1709942405};
}

TEST(MailMessageTest, HeadersInOrderThenBase64Body) {
  test::ScopedTimeZone tz("Asia/Shanghai");
  // The subject is encoded even when it is plain ASCII. The empty line in the expected list is the
  // separator between headers and body.
  auto message = buildMailMessage(sample());
  ASSERT_TRUE(message) << message.error().message;
  EXPECT_EQ(lines(*message), (std::vector<std::string>{
                                 "From: Site <noreply@example.test>",
                                 "To: admin@example.test",
                                 "Subject: =?UTF-8?B?SGVsbG8=?=",
                                 "Date: Sat, 09 Mar 2024 08:00:05 +0800",
                                 "MIME-Version: 1.0",
                                 "Content-Type: text/html; charset=UTF-8",
                                 "Content-Transfer-Encoding: base64",
                                 "",
                                 "PHA+aGk8L3A+",
                             }));
}

TEST(MailMessageTest, FromHeaderForms) {
  // A blank name leaves the bare address without angle brackets. CR and LF are removed before
  // encoding: the last value decodes to "EvilBcc: x@y", so no header line can start inside the
  // name.
  struct Case {
    const char* name;
    const char* from;
  } cases[] = {
      {"   ", "From: noreply@example.test"},
      {"", "From: noreply@example.test"},
      {"  Site Bot ", "From: Site Bot <noreply@example.test>"},
      {"站点", "From: =?UTF-8?B?56uZ54K5?= <noreply@example.test>"},
      {"Evil\r\nBcc: x@y", "From: =?UTF-8?B?RXZpbEJjYzogeEB5?= <noreply@example.test>"},
  };
  for (const Case& c : cases) {
    MailMessage m = sample();
    m.fromName = c.name;
    auto message = buildMailMessage(m);
    ASSERT_TRUE(message);
    EXPECT_EQ(lines(*message)[0], c.from) << c.name;
  }
}

TEST(MailMessageTest, AddressesThatCouldInjectHeadersAreRefused) {
  const std::string bads[] = {"a@x.test\r\nBcc: b@y.test", "a@x.test\n", "a@x.test, b@y.test", "<a@x.test>", "", "  ",
                              std::string("a@x\0.test", 9)};
  // Both addresses end up in header lines, so each bad value is tried as recipient and as sender.
  for (const std::string& bad : bads) {
    MailMessage to = sample();
    to.to = bad;
    EXPECT_FALSE(buildMailMessage(to)) << bad;
    MailMessage from = sample();
    from.fromEmail = bad;
    EXPECT_FALSE(buildMailMessage(from)) << bad;
  }
}

TEST(MailMessageTest, LongBodyIsBrokenInto76CharacterLines) {
  MailMessage m = sample();
  // 12003 bytes encode to 16004 characters, which fill 210 lines of 76 and one of 44.
  m.html = std::string(12000, 'x') + "末";
  auto message = buildMailMessage(m);
  ASSERT_TRUE(message);
  std::size_t bodyAt = message->find("\r\n\r\n") + 4;
  std::string body = message->substr(bodyAt);
  for (const std::string& line : lines(body)) EXPECT_LE(line.size(), 76u);
  EXPECT_EQ(test::base64Decode(body), m.html);
}

TEST(MailMessageTest, EncodedWordsSplitOnCharacterBoundaries) {
  EXPECT_EQ(encodeHeaderWords(""),
            "=?UTF-8?B?"
            "?=");
  std::string subject;
  for (int i = 0; i < 40; ++i) subject += "工单";  // 240 bytes of three-byte characters
  std::string encoded = encodeHeaderWords(subject);
  std::string joined;
  std::size_t start = 0;
  while (start < encoded.size()) {
    // Words are separated by a fold of CRLF and a blank, three characters, which is why the next
    // search starts at end + 3.
    std::size_t end = encoded.find("\r\n ", start);
    std::string word = encoded.substr(start, end == std::string::npos ? std::string::npos : end - start);
    // RFC 2047 allows an encoded word at most 75 characters, counting its markers.
    EXPECT_LE(word.size(), 75u);
    ASSERT_TRUE(word.starts_with("=?UTF-8?B?") && word.ends_with("?="));
    // The opening marker is 10 characters and the closing one 2, so 12 are taken off.
    std::string bytes = test::base64Decode(word.substr(10, word.size() - 12));
    // Every character here has three bytes, so a length that is no multiple of three means one was
    // cut.
    EXPECT_EQ(bytes.size() % 3, 0u) << "a character split across words";
    joined += bytes;
    start = end == std::string::npos ? encoded.size() : end + 3;
  }
  EXPECT_EQ(joined, subject);
}

TEST(MailMessageTest, DateUsesNumericZoneOffset) {
  test::ScopedTimeZone tz("America/New_York");
  // Five hours behind UTC it is still Friday the 8th, so weekday and date must follow local time.
  // The July value shows the offset change to -0400 with summer time.
  EXPECT_EQ(rfc5322Date(1709942405), "Fri, 08 Mar 2024 19:00:05 -0500");
  EXPECT_EQ(rfc5322Date(1720000000), "Wed, 03 Jul 2024 05:46:40 -0400");
}

TEST(SmtpRouteTest, PortTable) {
  // Ports other than 25, 465 and 587 are replaced by 465 with implicit TLS, including zero,
  // negative values and 2525. The last flag follows the user name on 25 and 587, where blanks
  // count as none; on 465 it is set even without a user.
  struct Case {
    int64_t configured;
    const char* user;
    SmtpRoute route;
  } cases[] = {
      {0, "", {465, SmtpMode::ImplicitTLS, true}},    {-5, "u", {465, SmtpMode::ImplicitTLS, true}},
      {25, "", {25, SmtpMode::Plain, false}},         {25, "  ", {25, SmtpMode::Plain, false}},
      {25, "u", {25, SmtpMode::Plain, true}},         {465, "", {465, SmtpMode::ImplicitTLS, true}},
      {587, "", {587, SmtpMode::StartTLS, false}},    {587, "u", {587, SmtpMode::StartTLS, true}},
      {2525, "", {465, SmtpMode::ImplicitTLS, true}},
  };
  for (const Case& c : cases) {
    MailConfig mail;
    mail.smtpPort = c.configured;
    mail.smtpUser = c.user;
    EXPECT_EQ(smtpRouteFor(mail), c.route) << c.configured << " '" << c.user << "'";
  }
}

}  // namespace
}  // namespace vt::services
