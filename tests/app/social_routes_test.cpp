/*
 * Checks follows, private messages and the inbox summary through the site's route table, using the
 * request helpers of the shared route-table fixture. One test computes unread counts from
 * hand-made rows, one shows that each listed route reaches an answer of its own, and one covers
 * the answers given before a handler runs. Rows use fixed ids, so SetUp empties the message and
 * ticket tables first.
 */
#include <gtest/gtest.h>

#include "app/route_table_fixture.h"
#include "catalogue/item_test_support.h"
#include "core/i18n/translate.h"
#include "core/session/request_context.h"
#include "core/session/request_locale.h"

namespace vt {

using namespace core;

namespace {

// Follows and messages through the site's route table, where the inbox summary meets the desk.
class SocialRoutesTest : public test::RouteTableTest {
 protected:
  void SetUp() override {
    test::RouteTableTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    for (const char* sql : {"DELETE FROM vt_ticket_replies", "DELETE FROM vt_tickets", "DELETE FROM vt_user_pm_threads",
                            "DELETE FROM vt_user_pm_messages", "DELETE FROM vt_user_pm_reads"}) {
      exec(sql);
    }
  }
};

// The member's unread messages are the two the administrator sent; the member's own 'c' is left
// out, and no read marker exists. Of the four replies only the first counts: the second is already
// read, the third is the member's own, and the fourth belongs to ticket 2, whose status is 4. That
// gives 2 and 1.
TEST_F(SocialRoutesTest, InboxSummaryCountsMessagesAndUnreadStaffReplies) {
  exec("INSERT INTO vt_user_pm_threads (id, user_small, user_large) VALUES (1, ?, ?)", {kAdminID, kMemberID});
  exec("INSERT INTO vt_user_pm_messages (thread_id, sender_id, body) VALUES (1, ?, 'a'), (1, ?, 'b'), (1, ?, 'c')",
       {kAdminID, kAdminID, kMemberID});
  exec("INSERT INTO vt_tickets (id, ticket_no, user_id, status) VALUES (1, 'T1', ?, 1), (2, 'T2', ?, 4)",
       {kMemberID, kMemberID});
  exec(
      "INSERT INTO vt_ticket_replies (ticket_id, user_id, is_admin, is_read) VALUES "
      "(1, 1, 1, 0), (1, 1, 1, 1), (1, 2, 0, 0), (2, 1, 1, 0)");
  http::Response res = serve(request("GET", "/api/user/inbox/unread-summary", "member"));
  ASSERT_EQ(res.status, 200);
  EXPECT_EQ(test::jsonMember(res.body, "data.pm_unread"), "2");
  EXPECT_EQ(test::jsonMember(res.body, "data.ticket_unread"), "1") << "unread staff replies on open tickets";
  EXPECT_EQ(serve(request("GET", "/api/user/inbox/unread-summary")).status, 401);
}

TEST_F(SocialRoutesTest, EveryRouteIsRegistered) {
  // /user/message/1 and the pm/read call both expect 200, so thread 1 must exist with the member
  // in it.
  exec("INSERT INTO vt_user_pm_threads (id, user_small, user_large) VALUES (1, ?, ?)", {kAdminID, kMemberID});
  struct Case {
    const char* method;
    const char* target;
    int status;
  } cases[] = {
      {"GET", "/user/following", 200},
      {"GET", "/user/messages", 200},
      {"HEAD", "/user/messages", 200},
      {"GET", "/user/message/1", 200},
      {"GET", "/api/user/follow/status?user_id=1", 200},
      {"POST", "/api/user/follow", 400},
      {"POST", "/api/user/pm/read", 200},
      {"POST", "/api/user/pm/send", 400},
  };
  for (const Case& c : cases) {
    http::Request req = request(c.method, c.target, "member");
    // Every POST gets the same body, which fits only pm/read. The follow and send routes answer
    // 400 for it, which still tells them apart from an unregistered route's 404. The method is
    // wrapped in std::string because comparing two char pointers would compare addresses.
    if (std::string(c.method) == "POST") req.body = R"({"thread_id": 1})";
    EXPECT_EQ(serve(std::move(req)).status, c.status) << c.method << " " << c.target;
  }
}

// What the table declares answers before any handler: guests are sent to the login page or told
// in JSON, methods the table does not name reach the 404 page, and bodies over a route's cap get
// the route's own refusal.
TEST_F(SocialRoutesTest, GuestsMethodsAndBodiesAsTheTableDeclares) {
  const char* pleaseLogin = "please_login";
  // The columns are method, target, user, body, status, redirect target and message key. The
  // padded bodies are well-formed JSON, so only their size is at issue: 65536 letters make the
  // send body 65582 bytes, while 4096 make the pm/read body 4123, enough for that route's smaller
  // cap. The refusal is each route's own 400 message, not a 413.
  const test::DeclaredAnswer cases[] = {
      {"GET", "/user/following", "", "", 302, "/login?redirect=/user/following", nullptr},
      {"GET", "/user/messages", "", "", 302, "/login?redirect=/user/messages", nullptr},
      {"GET", "/user/message/5", "", "", 302, "/login?redirect=%2Fuser%2Fmessage%2F5", nullptr},
      {"POST", "/api/user/follow", "", R"({"user_id": 1, "follow": true})", 401, "", pleaseLogin},
      {"GET", "/api/user/follow/status?user_id=1", "", "", 401, "", pleaseLogin},
      {"POST", "/api/user/pm/send", "", R"({"peer_user_id": 1, "content": "hi"})", 401, "", pleaseLogin},
      {"POST", "/api/user/pm/read", "", R"({"thread_id": 1})", 401, "", pleaseLogin},
      {"GET", "/api/user/follow", "member", "", 404, "", nullptr},
      {"POST", "/user/following", "member", "", 404, "", nullptr},
      {"GET", "/api/user/pm/send", "member", "", 404, "", nullptr},
      {"POST", "/api/user/pm/send", "member",
       R"({"peer_user_id": 1, "content": "x", "pad": ")" + std::string(65536, 'p') + R"("})", 400, "",
       "pm_err_bad_json"},
      {"POST", "/api/user/pm/read", "member", R"({"thread_id": 1, "pad": ")" + std::string(4096, 'p') + R"("})", 400,
       "", "pm_err_bad_json"},
      {"POST", "/api/user/follow", "member",
       R"({"user_id": 1, "follow": true, "pad": ")" + std::string(65536, 'p') + R"("})", 400, "",
       "follow_err_bad_json"},
  };
  for (const test::DeclaredAnswer& c : cases) expectDeclared(c);
  // The guests' follow and message bodies are complete, and so are the padded ones apart from
  // their size, so a handler that ran in spite of the refusal could leave a row here.
  EXPECT_EQ(count("SELECT COUNT(*) FROM vt_user_follows"), 0);
  EXPECT_EQ(count("SELECT COUNT(*) FROM vt_user_pm_messages"), 0);
}

}  // namespace
}  // namespace vt
