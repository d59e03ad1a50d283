/*
 * Checks the figures behind the admin dashboard, the notification summary and the daily
 * statistics. The choice of 7 or 30 days and the calendar window are tested as plain functions,
 * without the database fixture. The other tests seed rows close to day boundaries, call the
 * counting functions directly, and then request the matching page or JSON reply. Failures are
 * provoked by renaming a table for a moment and restoring it before the results are checked.
 */
#include <gtest/gtest.h>

#include <ctime>

#include "admin/monitoring_screens.h"
#include "admin/site_counters.h"
#include "admin/site_stats.h"
#include "admin_fixture.h"
#include "platform/base/format.h"
#include "services/mail_test_support.h"

namespace vt::admin {

using namespace vt::db;
using namespace vt::services;
using namespace vt::core;

namespace {

int64_t intOf(const Map& m, const char* key) { return toInt64(m.at(key)); }

// Whole numbers of 30 or more give 30, and everything else gives 7. So 29 is not rounded up, outer
// spaces are ignored, and "30x" is rejected as a whole rather than read as 30.
TEST(AdminStatsDaysTest, OnlySevenOrThirty) {
  struct Case {
    const char* text;
    int days;
  } cases[] = {{"30", 30}, {"31", 30}, {"1000", 30}, {" 30 ", 30}, {"7", 7},    {"0", 7},
               {"-1", 7},  {"8", 7},   {"29", 7},    {"", 7},      {"week", 7}, {"30x", 7}};
  for (const Case& c : cases) EXPECT_EQ(parseAdminStatsDays(c.text), c.days) << c.text;
}

TEST(AdminStatsWindowTest, CalendarDaysEndingToday) {
  // The window is built from local midnights. This zone has no clock change around these dates, so
  // the checks may count a day as 86400 seconds.
  test::ScopedTimeZone zone("Asia/Shanghai");
  // The windows cross the end of February. Seven days back from 3 March start on 25 February in
  // 2025, but on the 26th in 2024, where the 29th takes one place. Thirty days are 3 in March plus
  // 27 in February, from the 2nd.
  struct Case {
    int year;
    int days;
    const char* first;
    const char* last;
  } cases[] = {{2025, 7, "02-25", "03-03"}, {2024, 7, "02-26", "03-03"}, {2025, 30, "02-02", "03-03"}};
  for (const Case& c : cases) {
    const int64_t today = test::localTime(c.year, 3, 3, 0, 0, 0);
    AdminStatsWindow w = adminStatsDayWindow(c.days, today);
    // Fatal, because front() and back() below need a vector that is not empty.
    ASSERT_EQ(w.labels.size(), static_cast<std::size_t>(c.days));
    EXPECT_EQ(w.labels.front(), c.first);
    EXPECT_EQ(w.labels.back(), c.last);
    EXPECT_EQ(w.keys.back(), std::to_string(c.year) + "-03-03");
    // The last day is counted too, so 7 days start 6 days before today. The end is inclusive: the
    // last second of today.
    EXPECT_EQ(w.start, today - int64_t{86400} * (c.days - 1));
    EXPECT_EQ(w.end, today + 86399);
  }
  EXPECT_TRUE(adminStatsDayWindow(0, test::localTime(2025, 3, 3, 0, 0, 0)).keys.empty());
}

class AdminMonitoringTest : public test::AdminTest {
 protected:
  void SetUp() override {
    test::AdminTest::SetUp();
    // Stops here when the base SetUp skipped or failed, before any table is touched.
    if (IsSkipped() || HasFatalFailure()) return;
    for (const char* table :
         {"vt_download_logs", "vt_item_comments", "vt_item_likes", "vt_item_like_guests", "vt_item_dislikes",
          "vt_item_dislike_guests", "vt_item_favorites", "vt_tickets", "vt_ticket_replies", "vt_source_inquiries"}) {
      exec(std::string("DELETE FROM ") + table);
    }
  }
  // Status comes before type in the parameters, but the SQL binds them the other way round,
  // following its column order.
  void addItem(int64_t id, int status, int type, int64_t created) {
    exec("INSERT INTO vt_items (id, user_id, item_type, status, title, created_at) VALUES (?, 2, ?, ?, 't', ?)",
         {id, int64_t{type}, int64_t{status}, created});
  }
};

TEST_F(AdminMonitoringTest, DashboardCountersAgainstSeededRows) {
  // Local midnight. Rows are placed a few seconds to either side of it to test where a day begins.
  const int64_t today = todayStartUnix();
  // Disabling user 2 leaves two enabled accounts once the third is added, hence the expected 2
  // users.
  exec("UPDATE vt_users SET status = 0 WHERE id = 2");
  addUser(3, "third", 1);  // an enabled administrator counts
  // Items 1 and 4 are from today, whatever their status, so today_new is 2. Items 2 and 3 have
  // status 2 and count as published; only item 1, with status 1, awaits audit.
  addItem(1, 1, 1, today + 10);
  addItem(2, 2, 2, today - 10);
  addItem(3, 2, 1, today - 86400);
  addItem(4, 3, 2, today + 20);
  // Two downloads fall after midnight and one a second before it, so today's count is 2.
  exec("INSERT INTO vt_download_logs (item_id, created_at) VALUES (2, ?), (2, ?), (3, ?)",
       {today + 1, today + 2, today - 1});
  Map counts = adminDashboardCounters(*db, today);
  EXPECT_EQ(intOf(counts, "users"), 2);
  EXPECT_EQ(intOf(counts, "items"), 4);
  EXPECT_EQ(intOf(counts, "pending_audit"), 1);
  EXPECT_EQ(intOf(counts, "published"), 2);
  EXPECT_EQ(intOf(counts, "today_new"), 2);
  EXPECT_EQ(intOf(counts, "today_download"), 2);

  // A count that fails is 0; the others still count.
  exec("RENAME TABLE vt_download_logs TO vt_download_logs_gone");
  Map broken = adminDashboardCounters(*db, today);
  exec("RENAME TABLE vt_download_logs_gone TO vt_download_logs");
  // The failed count keeps its key, so the map still has all six.
  EXPECT_EQ(broken.size(), 6u);
  EXPECT_EQ(intOf(broken, "today_download"), 0);
  EXPECT_EQ(intOf(broken, "items"), 4);

  // The page renders with the counters and the date it counted them for: the test's day, or the
  // next one when midnight passed meanwhile (which has no downloads).
  http::Response res = serveScreen(adminDashboard, request("GET", "/admin", "boss"));
  EXPECT_EQ(res.status, 200);
  const bool testsDay = res.body.find(localDateText(today)) != std::string::npos;
  // Thirty hours after midnight lies inside the next day, even if a clock change makes the day an
  // hour longer or shorter.
  ASSERT_TRUE(testsDay || res.body.find(localDateText(today + 30 * 3600)) != std::string::npos)
      << "the page names the day it counted";
  EXPECT_NE(res.body.find(strf("data-counter=\"today_download\">%d<", testsDay ? 2 : 0)), std::string::npos);
}

TEST_F(AdminMonitoringTest, NotifySummaryCounts) {
  addItem(1, 1, 1, 1);
  exec(
      "INSERT INTO vt_tickets (id, ticket_no, user_id, status) VALUES (1, 'T1', 2, 1), (2, 'T2', 2, 4), "
      "(3, 'T3', 2, 2)");
  // Two of the five replies count: the unread ones by the user on tickets 1 and 3. The others are
  // on the closed ticket 2, already read, or written by an administrator.
  exec(
      "INSERT INTO vt_ticket_replies (ticket_id, user_id, is_admin, is_read) VALUES (1, 2, 0, 0), (2, 2, 0, 0), "
      "(3, 2, 0, 0), (3, 2, 0, 1), (3, 1, 1, 0)");
  exec("INSERT INTO vt_source_inquiries (status) VALUES (1), (1), (2)");
  Map summary = adminNotifySummaryCounts(*db);
  EXPECT_EQ(intOf(summary, "unread_count"), 2);  // the closed ticket's reply does not count
  EXPECT_EQ(intOf(summary, "pending_tickets"), 1);
  EXPECT_EQ(intOf(summary, "pending_inquiries"), 2);
  EXPECT_EQ(intOf(summary, "pending_audit"), 1);

  http::Request req = request("GET", "/api/admin/notify/summary", "boss");
  http::Response res;
  // This handler is called behind an administrator route contract instead of through serveScreen,
  // so the access rule is part of what is run.
  test::behindContract(HandleAPIAdminNotifySummary, RouteContract::administrator(backOfficeJSON()))(req, res);
  EXPECT_EQ(res.status, 200);
  EXPECT_NE(res.body.find("\"pending_inquiries\":2"), std::string::npos) << res.body;
}

TEST_F(AdminMonitoringTest, DailySeriesPerLocalDay) {
  const int64_t today = todayStartUnix();
  // Seven slots, oldest first: index 6 is today and index 5 is yesterday.
  AdminStatsWindow window = adminStatsDayWindow(7, today);
  const int64_t yesterday = today - 86400 + 3600;
  // A member's like and a guest's like sit in different tables but add up to 2 in the same slot.
  exec("INSERT INTO vt_item_likes (user_id, item_id, created_at) VALUES (2, 1, ?)", {today + 60});
  exec("INSERT INTO vt_item_like_guests (anon_key, item_id, created_at) VALUES ('g', 1, ?)", {today + 120});
  exec("INSERT INTO vt_item_dislike_guests (anon_key, item_id, created_at) VALUES ('g', 1, ?)", {yesterday});
  // The first comment has status 3 and is still counted, so the series does not filter by status.
  exec("INSERT INTO vt_item_comments (item_id, user_id, status, created_at) VALUES (1, 2, 3, ?), (1, 2, 1, ?)",
       {today + 5, today - int64_t{86400} * 8});  // the second lies before the window
  exec("INSERT INTO vt_item_favorites (user_id, item_id, created_at) VALUES (2, 1, ?)", {today + 5});
  exec("INSERT INTO vt_download_logs (item_id, created_at) VALUES (1, ?), (1, ?)", {today + 1, today + 86400 + 5});
  addItem(1, 2, 1, today + 10);  // source code: not in the software series
  // Type 2 is what the software series counts, so yesterday's slot gets 1.
  addItem(2, 2, 2, yesterday);

  auto series = adminStatsSeries(*db, window);
  ASSERT_TRUE(series) << series.error().message;
  // Turns one named series into plain integers, so it can be compared with a literal list.
  auto list = [&](const char* key) {
    std::vector<int64_t> out;
    for (const Value& v : series->at(key).asList()) out.push_back(toInt64(v));
    return out;
  };
  using V = std::vector<int64_t>;
  EXPECT_EQ(list("likes"), (V{0, 0, 0, 0, 0, 0, 2}));
  EXPECT_EQ(list("dislikes"), (V{0, 0, 0, 0, 0, 1, 0}));
  EXPECT_EQ(list("comments"), (V{0, 0, 0, 0, 0, 0, 1}));
  EXPECT_EQ(list("favorites"), (V{0, 0, 0, 0, 0, 0, 1}));
  EXPECT_EQ(list("downloads"), (V{0, 0, 0, 0, 0, 0, 1}));  // tomorrow's row is outside the window
  EXPECT_EQ(list("software"), (V{0, 0, 0, 0, 0, 1, 0}));

  // Asking for 31 days yields 30, which shows that the request goes through the same day rule as
  // above.
  http::Response res = serveScreen(adminStatsData, request("GET", "/admin/stats/data?days=31", "boss"));
  EXPECT_EQ(res.status, 200);
  EXPECT_NE(res.body.find("\"days\":30"), std::string::npos) << res.body;
  EXPECT_NE(res.body.find("\"success\":true"), std::string::npos);

  // One failing series fails the whole reply.
  exec("RENAME TABLE vt_item_favorites TO vt_item_favorites_gone");
  http::Response failed = serveScreen(adminStatsData, request("GET", "/admin/stats/data", "boss"));
  exec("RENAME TABLE vt_item_favorites_gone TO vt_item_favorites");
  // The failure is told in the body, not by the HTTP status, and the error is a short code without
  // any database text.
  EXPECT_EQ(failed.status, 200);
  EXPECT_EQ(failed.body, "{\"data\":{\"error\":\"query\"},\"success\":false}\n");
}

}  // namespace
}  // namespace vt::admin
