#include <gtest/gtest.h>

#include <algorithm>
#include <thread>
#include <vector>

#include "core/i18n/translate.h"
#include "helpdesk/helpdesk_fixture.h"
#include "helpdesk/staff_desk.h"
#include "helpdesk/ticket_views.h"
#include "helpdesk/user_tickets_api.h"
#include "helpdesk/user_tickets_page.h"

namespace vt::helpdesk {

using namespace vt::db;
using namespace vt::core;

namespace {

class UserTicketsTest : public test::HelpdeskTest {
 protected:
  http::Response create(const std::string& user, const std::string& form) {
    return call(HandleAPIUserTicketCreate, as(user, "POST", "/api/user/ticket/create", form));
  }
  int64_t createOK(const std::string& user, const std::string& title = "Cannot sign in") {
    http::Response res = create(user, test::formOf({{"category", "account"},
                                                    {"title", title},
                                                    {"content", "The login form says my password is wrong."},
                                                    {"priority", "3"}}));
    EXPECT_EQ(res.status, 200) << res.body;
    return data(res)["ticket_id"].is_int64() ? data(res)["ticket_id"].as_int64() : 0;
  }
  // Moves every ticket back in time so that the next creation passes the interval rule.
  void age(int64_t seconds) { exec("UPDATE vt_tickets SET created_at = created_at - ?", {seconds}); }

  http::Response staffReply(int64_t id, const std::string& content) {
    return staffScreen(adminTicketReply,
                       as("boss", "POST", "/admin/tickets/reply",
                          test::formOf({{"ticket_id", std::to_string(id)}, {"content", content}})),
                       admin());
  }
  http::Response detail(const std::string& user, int64_t id) {
    return call(HandleAPIUserTicketDetail, as(user, "GET", "/api/user/ticket/detail?id=" + std::to_string(id)));
  }
  http::Response reply(const std::string& user, int64_t id, const std::string& content) {
    return call(HandleAPIUserTicketReply, as(user, "POST", "/api/user/ticket/reply",
                                             test::formOf({{"ticket_id", std::to_string(id)}, {"content", content}})));
  }
  http::Response close(const std::string& user, int64_t id) {
    return call(HandleAPIUserTicketClose,
                as(user, "POST", "/api/user/ticket/close", test::formOf({{"id", std::to_string(id)}})));
  }
  int64_t unread(const std::string& user) {
    http::Response res = call(HandleAPIUserTicketUnreadCount, as(user, "GET", "/api/user/ticket/unread-count"));
    EXPECT_EQ(res.status, 200) << res.body;
    return data(res)["unread_count"].as_int64();
  }
  int64_t status(int64_t id) { return scalar("SELECT status FROM vt_tickets WHERE id = ?", {id}); }
};

TEST_F(UserTicketsTest, CreationValidatesEachFieldAndStoresCleanedText) {
  const std::string title255(255, 't');
  const std::string content20000 = [] {
    std::string s;
    for (int i = 0; i < 20000; ++i) s += "字";
    return s;
  }();
  struct Case {
    std::string category, title, content, priority;
    int status;
    std::string messageKey;  // empty for success
  };
  const std::vector<Case> cases{
      {"Account", "Title", "Body", "2", 400, "ticket_err_category"},
      {"account", "<b></b>", "Body", "2", 400, "plain_text_no_html"},
      {"account", "Title", "<script>x</script><i></i>", "2", 400, "plain_text_no_html"},
      {"account", "   ", "Body", "2", 400, "ticket_err_title"},
      {"account", title255 + "t", "Body", "2", 400, "ticket_err_title_len"},
      {"account", "是" + std::string(253, 't'), "Body", "2", 400, "ticket_err_title_len"},  // 254 characters, 256 bytes
      {"account", "Title", "", "2", 400, "ticket_err_content"},
      {"account", "Title", content20000 + "x", "2", 400, "ticket_err_content_len"},
      {"account", title255, content20000, "0", 200, ""},
      {"billing", "  <b>Bold</b> title ", "Body <script>alert(1)</script>text", "5", 200, ""},
      {"technical", "Word priority", "Body", "high", 200, ""},
      {"other", "Urgent", "Body", "4", 200, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.category + " / " + c.title.substr(0, 20) + " / " + c.priority);
    age(100);
    http::Response res = create(
        "member",
        test::formOf({{"category", c.category}, {"title", c.title}, {"content", c.content}, {"priority", c.priority}}));
    EXPECT_EQ(res.status, c.status) << res.body;
    if (!c.messageKey.empty()) {
      EXPECT_EQ(message(res), T(c.messageKey));
    }
  }
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM vt_tickets"), 4);
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM vt_tickets WHERE priority = 2"), 3);  // 0, 5 and a word
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM vt_tickets WHERE priority = 4"), 1);
  auto row = db->GetRowPrepared("SELECT title, content, status, user_id FROM vt_tickets WHERE category = 'billing'");
  ASSERT_TRUE(row && *row);
  EXPECT_EQ(toString((**row)["title"]), "Bold title");
  EXPECT_EQ(toString((**row)["content"]), "Body text");
  EXPECT_EQ(toInt64((**row)["status"]), 1);
  EXPECT_EQ(toInt64((**row)["user_id"]), kMemberID);
}

// The limits' edges at a moment the test fixes: a gap of 30 s, 20 tickets an hour, 50 a day, rows
// of every status counted, and the wait until the rule that refused frees a place.
TEST_F(UserTicketsTest, CreationLimitsCountEveryStatus) {
  const int64_t now = 1'800'000'000;
  struct Case {
    const char* what;
    std::vector<int64_t> ages;  // of the member's tickets, closed and open by turns
    std::string reason;
    int64_t retryAfter;
  };
  const auto range = [](int64_t first, int count, std::vector<int64_t> more = {}) {
    for (int i = 0; i < count; ++i) more.push_back(first + i);
    return more;
  };
  const Case cases[] = {
      {"31 s after the last ticket", {31}, "", 0},
      {"30 s after it", {30}, "interval", 1},
      {"10 s after it", {10, 5000}, "interval", 20},
      {"19 within the hour", range(140, 19), "", 0},
      {"20 within the hour", range(140, 19, {40}), "hourly", 3600 - 158},
      {"the oldest of 20 an hour old", range(3582, 19, {40}), "hourly", 1},
      {"one of 20 past the hour", range(3582, 19, {3601}), "", 0},
      {"49 within the day", range(8000, 49), "", 0},
      {"50 within the day", range(8000, 49, {4000}), "daily", 86400 - 8048},
      {"one of 50 past the day", range(8000, 49, {86401}), "", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    exec("DELETE FROM vt_tickets");
    for (size_t i = 0; i < c.ages.size(); ++i) seedTicketAt(kMemberID, now - c.ages[i], i % 2 ? 4 : 1);
    seedTicketAt(kOtherID, now - 1);  // another member's
    Result<RateRefusal> refusal = ticketCreateRateLimited(*db, kMemberID, now);
    ASSERT_TRUE(refusal) << refusal.error().message;
    EXPECT_EQ(refusal->reason, c.reason);
    EXPECT_EQ(refusal->retryAfter, c.retryAfter);
  }
}

// A refusal answers 429 with the rule's message and Retry-After counted from the request's own
// moment, which the test bounds by its clock reads before and after it; another member is not
// affected.
TEST_F(UserTicketsTest, RefusedCreationsSayWhyAndWhenToRetry) {
  const std::string form = test::formOf({{"category", "other"}, {"title", "t"}, {"content", "c"}});
  const auto refused = [&](const std::string& messageKey, const std::string& freedAtSQL) {
    const int64_t before = std::time(nullptr);
    http::Response res = create("member", form);
    const int64_t after = std::time(nullptr);
    EXPECT_EQ(res.status, 429) << res.body;
    EXPECT_EQ(message(res), T(messageKey));
    const int64_t freedAt = scalar(freedAtSQL, {kMemberID});
    const std::string retry = res.headers.get("Retry-After");
    ASSERT_FALSE(retry.empty());
    EXPECT_GE(std::stoll(retry), std::max<int64_t>(freedAt - after, 1)) << retry;
    EXPECT_LE(std::stoll(retry), std::max<int64_t>(freedAt - before, 1)) << retry;
  };

  seedTicket(kMemberID, 31, 4);
  EXPECT_EQ(create("member", form).status, 200);
  refused("ticket_err_rate_interval", "SELECT MAX(created_at) + 30 FROM vt_tickets WHERE user_id = ?");

  exec("DELETE FROM vt_tickets");
  for (int i = 0; i < 19; ++i) seedTicket(kMemberID, 100 + i, i % 2 ? 4 : 1);
  EXPECT_EQ(create("member", form).status, 200);
  age(40);
  refused("ticket_err_rate_hourly", "SELECT MIN(created_at) + 3600 FROM vt_tickets WHERE user_id = ?");

  exec("DELETE FROM vt_tickets");
  for (int i = 0; i < 49; ++i) seedTicket(kMemberID, 4000 + i);
  EXPECT_EQ(create("member", form).status, 200);
  exec("UPDATE vt_tickets SET created_at = created_at - 4000 WHERE user_id = ?", {kMemberID});
  refused("ticket_err_rate_daily", "SELECT MIN(created_at) + 86400 FROM vt_tickets WHERE user_id = ?");
  EXPECT_EQ(create("other", form).status, 200);
}

TEST_F(UserTicketsTest, ConcurrentCreationsPassTheIntervalOnce) {
  constexpr int kRequests = 8;
  std::vector<int> statuses(kRequests);
  std::vector<std::thread> threads;
  for (int i = 0; i < kRequests; ++i) {
    threads.emplace_back([&, i] {
      statuses[i] =
          create("member", test::formOf({{"category", "other"}, {"title", "same moment"}, {"content", "c"}})).status;
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(std::count(statuses.begin(), statuses.end(), 200), 1);
  EXPECT_EQ(std::count(statuses.begin(), statuses.end(), 429), kRequests - 1);
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM vt_tickets"), 1);
}

TEST_F(UserTicketsTest, CommonChecksComeFirst) {
  http::Response res = call(HandleAPIUserTicketList, as("", "GET", "/api/user/ticket/list"));
  EXPECT_EQ(res.status, 401);
  EXPECT_EQ(message(res), T("please_login"));
  res = call(HandleAPIUserTicketDetail, as("member", "GET", "/api/user/ticket/detail?id=0"));
  EXPECT_EQ(res.status, 400);
  EXPECT_EQ(message(res), T("ticket_err_id"));
}

TEST_F(UserTicketsTest, AnotherMembersTicketAnswersAsMissing) {
  const int64_t id = createOK("member");
  for (http::Response res : {detail("other", id), reply("other", id, "let me in"), close("other", id)}) {
    EXPECT_EQ(res.status, 404) << res.body;
    EXPECT_EQ(message(res), T("ticket_err_not_found"));
  }
  EXPECT_EQ(status(id), 1);
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM vt_ticket_replies"), 0);
  http::Response list = call(HandleAPIUserTicketList, as("other", "GET", "/api/user/ticket/list"));
  EXPECT_EQ(data(list)["total"].as_int64(), 0);
}

TEST_F(UserTicketsTest, ConversationMovesStatusAndUnreadCounts) {
  const int64_t id = createOK("member");
  ASSERT_GT(id, 0);
  EXPECT_EQ(staffReply(id, "Please try resetting it.").status, 200);
  EXPECT_EQ(status(id), 2);
  EXPECT_EQ(scalar("SELECT admin_id FROM vt_tickets WHERE id = ?", {id}), kAdminID);
  EXPECT_EQ(staffReply(id, "Any news?").status, 200);
  EXPECT_EQ(unread("member"), 2);
  EXPECT_EQ(unread("other"), 0);

  http::Response list = call(HandleAPIUserTicketList, as("member", "GET", "/api/user/ticket/list"));
  auto row = data(list)["tickets"].as_array()[0].as_object();
  EXPECT_TRUE(row["has_new_reply"].as_bool());
  EXPECT_EQ(row["reply_count"].as_int64(), 2);
  EXPECT_EQ(data(list)["unread_count"].as_int64(), 2);
  EXPECT_EQ(data(list)["total_pages"].as_int64(), 1);

  // Opening shows the staff label, never the administrator's name, and marks both read.
  exec("UPDATE vt_tickets SET updated_at = 5 WHERE id = ?", {id});
  http::Response first = detail("member", id);
  ASSERT_EQ(first.status, 200) << first.body;
  EXPECT_TRUE(data(first)["has_new_reply"].as_bool());
  EXPECT_EQ(data(first)["updated_at"].as_int64(), 5);
  auto replies = data(first)["replies"].as_array();
  ASSERT_EQ(replies.size(), 2u);
  EXPECT_EQ(replies[0].as_object().at("username").as_string(), T("ticket_label_staff"));
  EXPECT_EQ(replies[0].as_object().at("is_admin").as_int64(), 1);
  EXPECT_GT(scalar("SELECT updated_at FROM vt_tickets WHERE id = ?", {id}), 5);
  EXPECT_FALSE(data(detail("member", id))["has_new_reply"].as_bool());
  EXPECT_EQ(unread("member"), 0);

  // The member's reply to a resolved ticket reopens it as processing; staff see it unread.
  exec("UPDATE vt_tickets SET status = 3 WHERE id = ?", {id});
  EXPECT_EQ(reply("member", id, "Still broken <b>sadly</b>").status, 200);
  EXPECT_EQ(status(id), 2);
  auto stored = db->GetOnePrepared("SELECT content FROM vt_ticket_replies WHERE is_admin = 0");
  EXPECT_EQ(toString(*stored), "Still broken sadly");
  EXPECT_EQ(scalar("SELECT last_reply_user_id FROM vt_tickets WHERE id = ?", {id}), kMemberID);

  http::Response counters = call(HandleAPIAdminTicketUnreadCount, as("boss", "GET", "/api/admin/ticket/unread-count"));
  EXPECT_EQ(data(counters)["unread_count"].as_int64(), 1);
  EXPECT_EQ(data(counters)["pending_tickets"].as_int64(), 0);

  // Closing: no more replies from the member, a second close is refused, and a staff reply to
  // the closed ticket is stored but counts nowhere.
  EXPECT_EQ(close("member", id).status, 200);
  EXPECT_EQ(status(id), 4);
  http::Response refused = reply("member", id, "one more thing");
  EXPECT_EQ(refused.status, 400);
  EXPECT_EQ(message(refused), T("ticket_err_closed_reply"));
  EXPECT_EQ(message(close("member", id)), T("ticket_err_already_closed"));
  EXPECT_EQ(staffReply(id, "Closing note").status, 200);
  EXPECT_EQ(status(id), 4);
  EXPECT_EQ(unread("member"), 0);
  list = call(HandleAPIUserTicketList, as("member", "GET", "/api/user/ticket/list?status=4"));
  EXPECT_FALSE(data(list)["tickets"].as_array()[0].as_object().at("has_new_reply").as_bool());
  EXPECT_TRUE(data(detail("member", id))["has_new_reply"].as_bool());
}

TEST_F(UserTicketsTest, ListFiltersAndPages) {
  // Ten seconds apart: the clock may tick between two seeds, which must not give two the same time.
  for (int i = 0; i < 23; ++i) seedTicket(kMemberID, 1000 + 10 * i, i < 21 ? 2 : 1);
  struct Case {
    std::string query;
    int64_t total, rows, totalPages;
  };
  for (const Case& c : std::vector<Case>{{"", 23, 10, 3},
                                         {"?status=2&page=3", 21, 1, 3},
                                         {"?status=9", 23, 10, 3},
                                         {"?category=Other", 23, 10, 3},
                                         {"?category=other&page=99", 23, 0, 3},
                                         {"?status=3", 0, 0, 1}}) {
    SCOPED_TRACE(c.query);
    http::Response res = call(HandleAPIUserTicketList, as("member", "GET", "/api/user/ticket/list" + c.query));
    ASSERT_EQ(res.status, 200) << res.body;
    EXPECT_EQ(data(res)["total"].as_int64(), c.total);
    EXPECT_EQ(static_cast<int64_t>(data(res)["tickets"].as_array().size()), c.rows);
    EXPECT_EQ(data(res)["total_pages"].as_int64(), c.totalPages);
    EXPECT_EQ(data(res)["page_size"].as_int64(), 10);
  }
  // Newest first.
  http::Response first = call(HandleAPIUserTicketList, as("member", "GET", "/api/user/ticket/list"));
  auto rows = data(first)["tickets"].as_array();
  EXPECT_GT(rows[0].as_object().at("created_at").as_int64(), rows[1].as_object().at("created_at").as_int64());
}

TEST_F(UserTicketsTest, PageRedirectsBeyondTheLastPageAndRendersRows) {
  for (int i = 0; i < 25; ++i) seedTicket(kMemberID, 1000 + i, 2, 2, "Row <" + std::to_string(i) + ">");
  http::Response res = call(HandleUserTickets, as("member", "GET", "/user/tickets?page=9&status=2"));
  EXPECT_EQ(res.status, 302);
  EXPECT_EQ(res.headers.get("Location"), "/user/tickets?page=3&status=2");

  res = call(HandleUserTickets, as("member", "GET", "/user/tickets?page=2&status=2&category=Other"));
  ASSERT_EQ(res.status, 200) << res.body.substr(0, 300);
  EXPECT_NE(res.body.find("Row &lt;10&gt;"), std::string::npos);  // titles are escaped
  EXPECT_EQ(res.body.find("Row <10>"), std::string::npos);
  EXPECT_NE(res.body.find("/user/tickets?category=Other&amp;page=3&amp;status=2"), std::string::npos);

  exec("DELETE FROM vt_tickets");
  res = call(HandleUserTickets, as("member", "GET", "/user/tickets?page=7"));
  EXPECT_EQ(res.status, 200);
  EXPECT_NE(res.body.find(T("ticket_empty")), std::string::npos);
}

}  // namespace
}  // namespace vt::helpdesk
