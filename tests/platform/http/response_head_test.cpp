/*
 * Checks the status line and header block the server puts in front of a reply. appendResponseHead
 * takes the handler's Response and the server's ReplyFraming and appends the finished text to a
 * string, returning false when a field is too large. Whole heads are compared as exact text, so
 * field order, line ends and the closing blank line are all part of what is tested. The Date line
 * depends on the current time, so it is cut out in one test and matched by pattern in another.
 */
#include "platform/http/response_head.h"

#include <gtest/gtest.h>

#include <regex>

namespace vt::http {
namespace {

// The head with its Date line taken out (it changes every second).
std::string headWithoutDate(const Response& res, const ReplyFraming& framing) {
  std::string out;
  // EXPECT, not ASSERT: gtest's fatal checks return without a value, which a function returning a
  // string cannot do.
  EXPECT_TRUE(appendResponseHead(out, res, framing));
  return std::regex_replace(
      out, std::regex("Date: [A-Z][a-z]{2}, \\d\\d [A-Z][a-z]{2} \\d{4} \\d\\d:\\d\\d:\\d\\d GMT\r\n"), "");
}

TEST(ResponseHead, FramesEachKindOfReply) {
  Response html;
  html.write(200, "text/html", "<p>hi</p>");
  html.headers.add("Set-Cookie", "a=1");
  html.headers.add("Cache-Control", "no-store");
  // Written in another case and after Cache-Control on purpose: names match without regard to
  // case, and the line must move up next to the first Set-Cookie with its own spelling kept.
  html.headers.add("set-cookie", "b=2");
  html.headers.add("Content-Length", "999");  // the server states the length itself
  html.headers.add("Connection", "upgrade");
  html.headers.add("Transfer-Encoding", "gzip");

  // Without a Content-Type the head names one found by looking at the body.
  Response untyped;
  untyped.body = "<html><p>x</p>";

  Response headOnly;  // a HEAD handler that states the length a GET would have
  headOnly.headers.add("Content-Length", "42");

  Response notModified;
  notModified.status = 304;
  notModified.headers.add("Content-Type", "text/css");

  Response odd;
  odd.status = 599;
  odd.body = "x";
  odd.headers.add("Content-Type", "text/plain");
  // The leading space and trailing tab are trimmed, and CR and LF each become one space, so the
  // value stays on one line as "a  Injected: yes" with two spaces.
  odd.headers.add("X-Echo", " a\r\nInjected: yes\t");

  struct Case {
    const char* name;
    // A reference, so the responses above must stay alive while the table is used.
    const Response& res;
    // Going by the rows, the values are the status, the body length, whether this is a HEAD,
    // whether a body is allowed, whether the connection stays open, and the version as 10 or 11.
    // Connection is written only where it departs from the version's default: "close" on 1.1 and
    // "keep-alive" on 1.0.
    ReplyFraming framing;
    std::string want;
  };
  const Case cases[] = {
      {"repeated fields join their first occurrence; framing fields are the server's",
       html,
       {200, 9, false, true, true, 11},
       "HTTP/1.1 200 OK\r\nContent-Type: text/html\r\nSet-Cookie: a=1\r\nset-cookie: b=2\r\n"
       "Cache-Control: no-store\r\nContent-Length: 9\r\n\r\n"},
      {"closing an HTTP/1.1 connection",
       html,
       {200, 9, false, true, false, 11},
       "HTTP/1.1 200 OK\r\nContent-Type: text/html\r\nSet-Cookie: a=1\r\nset-cookie: b=2\r\n"
       "Cache-Control: no-store\r\nContent-Length: 9\r\nConnection: close\r\n\r\n"},
      {"keeping an HTTP/1.0 connection",
       untyped,
       {200, 14, false, true, true, 10},
       "HTTP/1.0 200 OK\r\nContent-Type: text/html; charset=utf-8\r\nContent-Length: 14\r\n"
       "Connection: keep-alive\r\n\r\n"},
      {"closing an HTTP/1.0 connection",
       untyped,
       {200, 14, false, true, false, 10},
       "HTTP/1.0 200 OK\r\nContent-Type: text/html; charset=utf-8\r\nContent-Length: 14\r\n\r\n"},
      {"HEAD with a length stated by the handler",
       headOnly,
       {200, 0, true, true, true, 11},
       "HTTP/1.1 200 OK\r\nContent-Length: 42\r\n\r\n"},
      {"no length where no body may be",
       notModified,
       {304, 0, false, false, true, 11},
       "HTTP/1.1 304 Not Modified\r\nContent-Type: text/css\r\n\r\n"},
      {"an unknown status, a value with line breaks and padding",
       odd,
       {599, 1, false, true, true, 11},
       "HTTP/1.1 599 status code 599\r\nContent-Type: text/plain\r\nX-Echo: a  Injected: yes\r\n"
       "Content-Length: 1\r\n\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(headWithoutDate(c.res, c.framing), c.want);
  }
}

TEST(ResponseHead, DatesEveryReplyUnlessTheHandlerDid) {
  Response plain;
  std::string out;
  // Default framing stands for a 200 over HTTP/1.1 with an empty body, as the exact text below
  // shows.
  ASSERT_TRUE(appendResponseHead(out, plain, {}));
  EXPECT_TRUE(
      std::regex_search(out, std::regex("\r\nDate: [A-Z][a-z]{2}, \\d\\d [A-Z][a-z]{2} \\d{4} [0-9:]{8} GMT\r\n")))
      << out;

  Response dated;
  dated.headers.add("Date", "Tue, 14 Nov 2023 22:13:20 GMT");
  // The head is appended, so the earlier one has to go first.
  out.clear();
  ASSERT_TRUE(appendResponseHead(out, dated, {}));
  EXPECT_EQ(out, "HTTP/1.1 200 OK\r\nDate: Tue, 14 Nov 2023 22:13:20 GMT\r\nContent-Length: 0\r\n\r\n");
}

TEST(ResponseHead, RefusesAFieldTooLargeToSend) {
  Response res;
  // The limit is inclusive: a value of exactly kMaxReplyFieldSize bytes passes, and one byte more
  // makes the whole head fail.
  res.headers.add("X-Fits", std::string(kMaxReplyFieldSize, 'f'));
  std::string out;
  EXPECT_TRUE(appendResponseHead(out, res, {}));
  res.headers.add("X-Big", std::string(kMaxReplyFieldSize + 1, 'h'));
  out.clear();
  EXPECT_FALSE(appendResponseHead(out, res, {}));
}

}  // namespace
}  // namespace vt::http
