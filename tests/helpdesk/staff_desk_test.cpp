#include "helpdesk/staff_desk.h"

#include <gtest/gtest.h>

#include "core/i18n/translate.h"
#include "helpdesk/helpdesk_fixture.h"

namespace vt::helpdesk {

using namespace vt::core;

namespace {

class StaffDeskTest : public test::HelpdeskTest {
 protected:
  http::Response screen(core::RouteHandler s, http::Request req, const SessionUser& who) {
    return staffScreen(std::move(s), std::move(req), who);
  }
  SessionUser secondAdmin() {
    addUser(4, "deputy", 1);
    SessionUser u;
    u.ID = 4;
    u.Username = "deputy";
    u.Role = stores::UserRole::Administrator;
    return u;
  }
  http::Response setStatus(const std::string& id, const std::string& status, const SessionUser& who) {
    return screen(adminTicketStatus,
                  as("boss", "POST", "/admin/tickets/status", test::formOf({{"ticket_id", id}, {"status", status}})),
                  who);
  }
  http::Response staffReply(const std::string& id, const std::string& content, const SessionUser& who) {
    return screen(adminTicketReply,
                  as("boss", "POST", "/admin/tickets/reply", test::formOf({{"ticket_id", id}, {"content", content}})),
                  who);
  }
  boost::json::object counters() {
    http::Response res =
        screen(HandleAPIAdminTicketUnreadCount, as("boss", "GET", "/api/admin/ticket/unread-count"), admin());
    EXPECT_EQ(res.status, 200) << res.body;
    return data(res);
  }
  int64_t adminOf(int64_t id) { return scalar("SELECT admin_id FROM vt_tickets WHERE id = ?", {id}); }
};

TEST_F(StaffDeskTest, RepliesAndStatusChangesAssignAndLog) {
  const int64_t id = seedTicket(kMemberID, 100);
  const std::string ids = std::to_string(id);
  const SessionUser deputy = secondAdmin();

  EXPECT_EQ(staffReply(ids, "On it", admin()).status, 200);
  EXPECT_EQ(adminOf(id), kAdminID);
  EXPECT_EQ(staffReply(ids, "Me too", deputy).status, 200);
  EXPECT_EQ(adminOf(id), kAdminID);  // only a pending ticket takes its replier

  EXPECT_EQ(setStatus(ids, "3", deputy).status, 200);
  EXPECT_EQ(adminOf(id), kAdminID);
  EXPECT_EQ(setStatus(ids, "2", deputy).status, 200);
  EXPECT_EQ(adminOf(id), 4);
  EXPECT_EQ(setStatus(ids, "2", deputy).status, 200);  // the same status again

  struct Bad {
    std::string id, status, body;
    int code;
  };
  for (const Bad& b : std::vector<Bad>{{ids, "0", "参数错误", 400},
                                       {ids, "5", "参数错误", 400},
                                       {"", "2", "参数错误", 400},
                                       {"999999", "2", "工单不存在", 404}}) {
    SCOPED_TRACE(b.id + "/" + b.status);
    http::Response res = setStatus(b.id, b.status, admin());
    EXPECT_EQ(res.status, b.code);
    EXPECT_EQ(message(res), b.body);
  }
  for (const Bad& b : std::vector<Bad>{{"0", "text", "请填写回复内容", 400},
                                       {ids, "   ", "请填写回复内容", 400},
                                       {ids, "<p></p>", T("plain_text_no_html"), 400},
                                       {"999999", "text", "工单不存在", 404}}) {
    SCOPED_TRACE(b.id + "/" + b.status);
    http::Response res = staffReply(b.id, b.status, admin());
    EXPECT_EQ(res.status, b.code);
    EXPECT_EQ(message(res), b.body);
  }

  const std::vector<std::string> log = actionLog();
  EXPECT_NE(std::find(log.begin(), log.end(), "ticket.reply|tickets|ticket_id=" + ids + " user_id=2"), log.end());
  EXPECT_NE(std::find(log.begin(), log.end(), "ticket.status|tickets|ticket_id=" + ids + " status=2"), log.end());
}

TEST_F(StaffDeskTest, DetailMarksOwnerRepliesReadWithoutTouchingTheTicket) {
  const int64_t open = seedTicket(kMemberID, 100, 2);
  const int64_t closed = seedTicket(kMemberID, 200, 4);
  for (int64_t t : {open, open, closed}) {
    exec("INSERT INTO vt_ticket_replies (ticket_id, user_id, content, is_admin, created_at) VALUES (?, 2, 'hi', 0, ?)",
         {t, static_cast<int64_t>(std::time(nullptr))});
  }
  exec("INSERT INTO vt_ticket_replies (ticket_id, user_id, content, is_admin, created_at) VALUES (?, 1, 'ok', 1, ?)",
       {open, static_cast<int64_t>(std::time(nullptr)) + 1});
  exec("DELETE FROM vt_users WHERE id = ?", {kMemberID});  // the owner is gone

  EXPECT_EQ(counters()["unread_count"].as_int64(), 2);  // the closed ticket never counts

  const int64_t updatedBefore = scalar("SELECT updated_at FROM vt_tickets WHERE id = ?", {open});
  http::Response res =
      screen(adminTicketDetailAPI, as("boss", "GET", "/admin/tickets/detail?id=" + std::to_string(open)), admin());
  ASSERT_EQ(res.status, 200) << res.body;
  auto ticket = data(res)["ticket"].as_object();
  EXPECT_EQ(ticket["user_name"].as_string(), "");
  auto replies = data(res)["replies"].as_array();
  ASSERT_EQ(replies.size(), 3u);
  EXPECT_EQ(replies[0].as_object().at("user_name").as_string(), "-");
  EXPECT_EQ(replies[2].as_object().at("user_name").as_string(), T("ticket_label_staff"));
  EXPECT_EQ(scalar("SELECT updated_at FROM vt_tickets WHERE id = ?", {open}), updatedBefore);

  EXPECT_EQ(counters()["unread_count"].as_int64(), 0);

  for (auto [target, code] : std::vector<std::pair<std::string, int>>{{"/admin/tickets/detail?id=0", 400},
                                                                      {"/admin/tickets/detail?id=99999", 404}}) {
    EXPECT_EQ(screen(adminTicketDetailAPI, as("boss", "GET", target), admin()).status, code) << target;
  }
}

TEST_F(StaffDeskTest, CountersCountPendingTickets) {
  seedTicket(kMemberID, 10, 1);
  seedTicket(kMemberID, 20, 2);
  EXPECT_EQ(counters()["pending_tickets"].as_int64(), 1);
}

TEST_F(StaffDeskTest, ListSearchesWithWildcardsAndPutsUrgentFirst) {
  const int64_t lastYear = seedTicket(kMemberID, 365 * 86400, 1, 4, "Old but urgent");
  seedTicket(kMemberID, 10, 1, 2, "Fresh normal 42");
  seedTicket(kOtherID, 20, 3, 1, "Other <b>member</b> 4x2");
  http::Response res = screen(adminTickets, as("boss", "GET", "/admin/tickets"), admin());
  ASSERT_EQ(res.status, 200) << res.body.substr(0, 300);
  const std::size_t urgent = res.body.find("Old but urgent");
  const std::size_t fresh = res.body.find("Fresh normal 42");
  ASSERT_NE(urgent, std::string::npos);
  EXPECT_LT(urgent, fresh);
  EXPECT_NE(res.body.find("Other &lt;b&gt;member&lt;/b&gt;"), std::string::npos);
  EXPECT_NE(res.body.find("data-desk-open=\"" + std::to_string(lastYear) + "\""), std::string::npos);

  struct Case {
    std::string query;
    std::vector<std::string> shown, hidden;
  };
  for (const Case& c : std::vector<Case>{
           {"?keyword=Fr%25l+42", {"Fresh normal 42"}, {"Old but urgent", "4x2"}},
           {"?keyword=4_2", {"4x2"}, {"Fresh normal 42"}},
           {"?keyword=other", {"4x2"}, {"Fresh normal 42"}},  // the owner's user name
           {"?status=3", {"4x2"}, {"Old but urgent"}},
           {"?status=word&category=Other", {"4x2", "Old but urgent"}, {}},
       }) {
    SCOPED_TRACE(c.query);
    http::Response page = screen(adminTickets, as("boss", "GET", "/admin/tickets" + c.query), admin());
    ASSERT_EQ(page.status, 200);
    for (const std::string& s : c.shown) EXPECT_NE(page.body.find(s), std::string::npos) << s;
    for (const std::string& s : c.hidden) EXPECT_EQ(page.body.find(s), std::string::npos) << s;
  }
}

TEST_F(StaffDeskTest, PagerLinksKeepTheFilters) {
  for (int i = 0; i < 45; ++i) seedTicket(kMemberID, 10 + i, 1, 2, "Bulk " + std::to_string(i));
  seedTicket(kMemberID, 5, 3, 2, "Bulk closed");
  const std::string base = "/admin/tickets?category=&amp;keyword=Bulk&amp;page=";
  struct Case {
    std::string page;
    std::vector<std::string> shown, hidden;
  };
  for (const Case& c : std::vector<Case>{
           {"1", {base + "2&amp;status=1\" rel=\"next\""}, {"rel=\"prev\""}},
           {"2", {base + "1&amp;status=1\" rel=\"prev\"", base + "3&amp;status=1\" rel=\"next\""}, {}},
           {"3", {base + "2&amp;status=1\" rel=\"prev\""}, {"rel=\"next\""}},
       }) {
    SCOPED_TRACE(c.page);
    http::Response res =
        screen(adminTickets, as("boss", "GET", "/admin/tickets?keyword=Bulk&status=1&page=" + c.page), admin());
    ASSERT_EQ(res.status, 200);
    for (const std::string& s : c.shown) EXPECT_NE(res.body.find(s), std::string::npos) << s;
    for (const std::string& s : c.hidden) EXPECT_EQ(res.body.find(s), std::string::npos) << s;
  }
}

}  // namespace
}  // namespace vt::helpdesk
