/*
 * Exercises the admin moderation screens for comments, article comments, reports and orders
 * against a real database. A test seeds rows with SQL, sends a form or a page request as the
 * "boss" account through serveScreen, then checks three things: the reply, the stored rows and the
 * action log. The fixture empties the moderation tables before a test runs, so fixed ids can be
 * reused from test to test. Within one test the order of the posts matters, because later steps
 * rely on the rows and log records left by earlier ones.
 */
#include <gtest/gtest.h>

#include "admin/moderation_screens.h"
#include "admin_fixture.h"
#include "core/i18n/translate.h"

namespace vt::admin {

using namespace vt::db;
using namespace vt::core;

namespace {

// Holds the seeding and request helpers shared by the tests below. User 2 is the author of the
// seeded content, and item 10 is the usual target of comments, reports and orders.
class AdminModerationTest : public test::AdminTest {
 protected:
  void SetUp() override {
    test::AdminTest::SetUp();
    // A skip or fatal failure in the base SetUp only returns from that function, so it has to be
    // checked here before any SQL is run.
    if (IsSkipped() || HasFatalFailure()) return;
    // The tests insert rows with explicit ids and count whole tables, so a row left over from
    // another test would break both.
    for (const char* table :
         {"vt_item_comments", "vt_item_reports", "vt_orders", "vt_comment_likes", "vt_comment_dislikes",
          "vt_comment_like_guests", "vt_comment_dislike_guests", "vt_articles", "vt_article_comments",
          "vt_article_comment_likes", "vt_article_comment_dislikes", "vt_article_comment_like_guests",
          "vt_article_comment_dislike_guests"}) {
      exec(std::string("DELETE FROM ") + table);
    }
    // Item 10 starts at status 2. Item 11 already has status 4, the value the offline_item action
    // writes, so it serves as the item with nothing left to change.
    exec("INSERT INTO vt_items (id, user_id, title, status) VALUES (10, 2, 'Shown', 2), (11, 2, 'Gone', 4)");
  }
  using Screen = void (*)(http::Request&, http::Response&, const MemberContext&);
  // By default the request is marked as an ajax one and the screen answers with JSON. With json
  // set to false it is a plain form post, which is answered by a redirect carrying a flash message
  // when the input is refused.
  http::Response post(Screen screen, const std::string& path, const std::string& form, bool json = true) {
    http::Request req = request("POST", path, "boss", form);
    return serveScreen(screen, json ? ajax(req) : req);
  }
  http::Response get(Screen screen, const std::string& target) {
    return serveScreen(screen, request("GET", target, "boss"));
  }
  // Builds the exact body, with the keys in alphabetical order and a newline at the end. The text
  // is inserted without JSON escaping, so this works only for messages that need none.
  static std::string reply(bool ok, const std::string& text) {
    return "{\"message\":\"" + text + "\",\"success\":" + (ok ? "true" : "false") + "}\n";
  }
  static std::string more(const std::string& key) { return T("handlers.admin_more." + key); }
  // Two things can go wrong: the query itself (r) or finding no row (*r). Either one marks the
  // test as failed but returns an empty Row, so the remaining checks still run.
  Row row(const std::string& sql, const SqlArgs& args) {
    auto r = db->GetRowPrepared(sql, args);
    EXPECT_TRUE(r && *r) << sql;
    return r && *r ? **r : Row{};
  }
  // Reads the first value of a query as an integer, so it also serves to fetch a single status
  // column. The result is dereferenced unchecked: the SQL must succeed.
  int64_t count(const std::string& sql, const SqlArgs& args = {}) { return toInt64(*db->GetOnePrepared(sql, args)); }
  // Gives an empty string when nothing is logged, so a comparison fails normally instead of
  // calling back() on an empty vector.
  std::string lastLog() {
    std::vector<std::string> records = actionLog();
    return records.empty() ? "" : records.back();
  }
  // The id doubles as created_at, so a higher id is a newer comment. The paging test depends on
  // this for its order.
  void addComment(int64_t id, int64_t status = 1) {
    exec("INSERT INTO vt_item_comments (id, item_id, user_id, content, status, created_at) VALUES (?, 10, 2, ?, ?, ?)",
         {id, "comment " + std::to_string(id), status, id});
  }
};

// Out-of-range numbers are pulled to the nearest bound instead of being refused: status into 1 to
// 3, the spam flag into 0 to 1.
TEST_F(AdminModerationTest, CommentModerationBoundsAndReportsNoChange) {
  addComment(5);
  struct Case {
    std::string form;
    // The expected values are those stored after bounding: status 9 becomes 3 and 0 becomes 1,
    // spam 5 becomes 1 and -4 becomes 0. Neighbouring cases differ in their stored values, so
    // every post is a real change and answers "saved".
    int64_t status, spam;
  } cases[] = {{"id=5&status=9&spam=5", 3, 1}, {"id=5&status=0&spam=0", 1, 0}, {"id=5&status=2&spam=-4", 2, 0}};
  for (const Case& c : cases) {
    http::Response res = post(adminCommentActions, "/admin/comments", c.form);
    EXPECT_EQ(res.body, reply(true, more("saved"))) << c.form;
    Row stored = row("SELECT status, is_spam_flag FROM vt_item_comments WHERE id = 5", {});
    EXPECT_EQ(toInt64(stored["status"]), c.status) << c.form;
    EXPECT_EQ(toInt64(stored["is_spam_flag"]), c.spam) << c.form;
  }
  // Taken after the three saves, to be compared with the log once the posts that change nothing
  // have run.
  const std::vector<std::string> logged = actionLog();

  // The last case left the row at status 2 and spam 0, so this sends what is already stored. It
  // counts as a success, but with its own message.
  http::Response same = post(adminCommentActions, "/admin/comments", "id=5&status=2&spam=0");
  EXPECT_EQ(same.body, reply(true, more("unchanged")));
  http::Response missing = post(adminCommentActions, "/admin/comments", "id=99&status=3");
  EXPECT_EQ(missing.status, 400);
  EXPECT_EQ(missing.body, reply(false, more("comment_missing")));
  EXPECT_EQ(post(adminCommentActions, "/admin/comments", "id=x").body, reply(false, more("bad_id")));
  EXPECT_EQ(actionLog(), logged) << "nothing changed, nothing recorded";
  // Fatal, because the next line indexes into the vector.
  ASSERT_EQ(logged.size(), 3u);
  // The record holds the bounded values 3 and 1, not the 9 and 5 that were sent.
  EXPECT_EQ(logged[0], "comment.moderate|comments|comment_id=5 status=3 spam=1");

  // The same refusal without ajax: the browser goes back to the list, and the message travels
  // escaped in the query string.
  http::Response plain = post(adminCommentActions, "/admin/comments", "id=99&status=3", false);
  EXPECT_EQ(plain.status, 302);
  EXPECT_EQ(plain.headers.get("Location"), "/admin/comments?flash=" + http::queryEscape(more("comment_missing")));
}

// Covers the whole path of the id list: parsing, dropping repeats, the limit of 100, and removal
// of the votes along with the comments.
TEST_F(AdminModerationTest, BulkDeleteTakesAHundredDistinctIDsWithTheirVotes) {
  // These five values yield just one usable id. The second 3 is a repeat once its space is
  // trimmed, and 0, -2 and x are not valid ids. If any of them used up a place under the limit,
  // fewer than 100 comments would be deleted below.
  std::string form = "action=bulk_delete&ids=3&ids=%203&ids=0&ids=-2&ids=x";
  for (int64_t id = 1; id <= 150; ++id) {
    addComment(id);
    form += "&ids=" + std::to_string(id);
  }
  // Comment 3 is inside the first hundred ids and 120 is beyond them, so one vote must go and the
  // other must stay.
  for (const char* table : {"vt_comment_likes", "vt_comment_dislikes"}) {
    exec(std::string("INSERT INTO ") + table + " (user_id, comment_id) VALUES (2, 3), (2, 120)");
  }
  // Guest votes are keyed by anon_key instead of user_id, hence the separate insert.
  for (const char* table : {"vt_comment_like_guests", "vt_comment_dislike_guests"}) {
    exec(std::string("INSERT INTO ") + table + " (anon_key, comment_id) VALUES ('k', 3), ('k', 120)");
  }
  http::Response res = post(adminCommentActions, "/admin/comments", form);
  EXPECT_EQ(res.body, reply(true, Tn("handlers.admin_more.deleted_comments", 100)));
  // Taken in order: 3 first, then 1, 2, 4, ... 100.
  EXPECT_EQ(count("SELECT COUNT(*) FROM vt_item_comments"), 50);
  // 150 comments less 100 leaves 50, and a lowest id of 101 shows that it was the tail of the list
  // that was left out.
  EXPECT_EQ(count("SELECT MIN(id) FROM vt_item_comments"), 101);
  for (const char* table :
       {"vt_comment_likes", "vt_comment_dislikes", "vt_comment_like_guests", "vt_comment_dislike_guests"}) {
    EXPECT_EQ(count(std::string("SELECT COUNT(*) FROM ") + table + " WHERE comment_id = 3"), 0) << table;
    EXPECT_EQ(count(std::string("SELECT COUNT(*) FROM ") + table + " WHERE comment_id = 120"), 1) << table;
  }
  // Here attempt counts the ids left after filtering and limiting, while deleted counts the rows
  // that went. The two differ in the last step of this test.
  EXPECT_EQ(lastLog(), "comment.bulk_delete|comments|deleted=100 attempt=100");

  // With no valid id in the list, the request is refused as if none had been chosen.
  EXPECT_EQ(post(adminCommentActions, "/admin/comments", "action=bulk_delete&ids=0&ids=-1&ids=abc").body,
            reply(false, more("need_comment_ids")));
  // Both ids are well formed but were deleted above. Deleting nothing at all is an error, unlike
  // the partial match that follows.
  http::Response gone = post(adminCommentActions, "/admin/comments", "action=bulk_delete&ids=3&ids=4");
  EXPECT_EQ(gone.status, 400);
  EXPECT_EQ(gone.body, reply(false, more("comments_missing")));
  // Comment 3 is gone and 150 still exists, so one match is enough for success and the log shows 1
  // of 2.
  http::Response some = post(adminCommentActions, "/admin/comments", "action=bulk_delete&ids=3&ids=150");
  EXPECT_EQ(some.body, reply(true, Tn("handlers.admin_more.deleted_comments", 1)));
  EXPECT_EQ(lastLog(), "comment.bulk_delete|comments|deleted=1 attempt=2");
}

// Handling a report saves the report and, depending on action_taken, may also change the comment
// or item it points at.
TEST_F(AdminModerationTest, ReportHandling) {
  addComment(7);
  // Report 1 concerns item 10 with no comment, 2 names comment 7, 3 points at the item that is
  // already offline, and 4 is the one that takes item 10 offline.
  exec(
      "INSERT INTO vt_item_reports (id, reporter_id, item_id, comment_id, reason, status) VALUES "
      "(1, 2, 10, 0, 'spam', 1), (2, 2, 10, 7, 'rude', 1), (3, 2, 11, 0, 'old', 1), (4, 2, 10, 0, 'x', 1)");
  // Queries again on each call, so a check sees the row as the latest post left it.
  auto report = [&](int64_t id) { return row("SELECT * FROM vt_item_reports WHERE id = ?", {id}); };

  // No action_taken is sent here, and it is stored as "noop". The administrator who made the
  // request is recorded as the handler.
  EXPECT_EQ(post(adminReportActions, "/admin/reports", "id=1&status=2").body, reply(true, more("saved")));
  EXPECT_EQ(toString(report(1)["action_taken"]), "noop");
  EXPECT_EQ(toInt64(report(1)["handler_id"]), kAdminID);
  // Sending "noop" outright equals the stored default, so nothing differs from the first save.
  EXPECT_EQ(post(adminReportActions, "/admin/reports", "id=1&status=2&action_taken=noop").body,
            reply(true, more("unchanged")));

  // hide_comment without a comment id changes only the report.
  EXPECT_EQ(post(adminReportActions, "/admin/reports", "id=1&status=9&action_taken=hide_comment").body,
            reply(true, more("saved")));
  // Status 9 is bounded to 3, as with comments.
  EXPECT_EQ(toInt64(report(1)["status"]), 3);
  // Comment 7 belongs to report 2 and must not be touched by an action on report 1.
  EXPECT_EQ(toInt64(row("SELECT status FROM vt_item_comments WHERE id = 7", {})["status"]), 1);

  // Report 2 carries comment id 7, so the same action now also moves that comment from status 1 to
  // 3.
  EXPECT_EQ(post(adminReportActions, "/admin/reports", "id=2&status=2&action_taken=hide_comment").body,
            reply(true, more("saved")));
  EXPECT_EQ(toInt64(row("SELECT status FROM vt_item_comments WHERE id = 7", {})["status"]), 3);

  // Takes item 10 from status 2 to 4 through the report's item_id.
  EXPECT_EQ(post(adminReportActions, "/admin/reports", "id=4&status=2&action_taken=offline_item").body,
            reply(true, more("saved")));
  EXPECT_EQ(toInt64(row("SELECT status FROM vt_items WHERE id = 10", {})["status"]), 4);
  // An item already offline stays as it is; the report is still saved with the action.
  EXPECT_EQ(post(adminReportActions, "/admin/reports", "id=3&status=2&action_taken=offline_item").body,
            reply(true, more("saved")));
  EXPECT_EQ(toString(report(3)["action_taken"]), "offline_item");

  // 600 bytes: one ASCII letter, then three-byte characters; the 480th byte falls inside one.
  std::string note = "a";
  // Each escape group decodes to one three-byte character, so the length limit is tested on
  // decoded bytes rather than on the form text.
  for (int i = 0; i < 200; ++i) note += "%E4%B8%AD";
  // Status and action repeat the earlier save of report 4. The new note alone makes this a change.
  EXPECT_EQ(
      post(adminReportActions, "/admin/reports", "id=4&status=2&action_taken=offline_item&admin_note=" + note).body,
      reply(true, more("saved")));
  // The cut falls back to a whole character: 1 + 159 * 3 = 478, while one more character would end
  // at byte 481, past the limit of 480.
  EXPECT_EQ(toString(report(4)["admin_note"]).size(), 478u);

  http::Response missing = post(adminReportActions, "/admin/reports", "id=99&status=2");
  EXPECT_EQ(missing.status, 400);
  EXPECT_EQ(missing.body, reply(false, more("report_missing")));
  EXPECT_EQ(post(adminReportActions, "/admin/reports", "id=0").body, reply(false, more("bad_id")));
  // The last record is still that of the note; the two refused posts after it added none.
  EXPECT_EQ(lastLog(), "report.handle|reports|report_id=4 action=offline_item");
}

// Order status is bounded to 0 to 2, unlike the 1 to 3 of comments. The remark is trimmed and cut
// to 500 bytes.
TEST_F(AdminModerationTest, OrderUpdate) {
  exec("INSERT INTO vt_orders (id, user_id, item_id, status, remark) VALUES (1, 2, 10, 1, '')");
  auto order = [&] { return row("SELECT status, remark FROM vt_orders WHERE id = 1", {}); };
  // Status -1 is raised to 0, and the encoded spaces around the remark are removed before it is
  // stored.
  EXPECT_EQ(post(adminOrderActions, "/admin/orders", "id=1&status=-1&remark=%20late%20").body,
            reply(true, more("saved")));
  EXPECT_EQ(toInt64(order()["status"]), 0);
  EXPECT_EQ(toString(order()["remark"]), "late");
  // Status 7 is lowered to 2 and the 600 letters are cut to 500.
  EXPECT_EQ(post(adminOrderActions, "/admin/orders", "id=1&status=7&remark=" + std::string(600, 'r')).body,
            reply(true, more("saved")));
  EXPECT_EQ(toInt64(order()["status"]), 2);
  EXPECT_EQ(toString(order()["remark"]), std::string(500, 'r'));
  EXPECT_EQ(lastLog(), "order.manual|orders|order_id=1 status=2");

  // Matches the stored row exactly, remark included, so it is reported as unchanged.
  EXPECT_EQ(post(adminOrderActions, "/admin/orders", "id=1&status=2&remark=" + std::string(500, 'r')).body,
            reply(true, more("unchanged")));
  http::Response missing = post(adminOrderActions, "/admin/orders", "id=5&status=1");
  EXPECT_EQ(missing.status, 400);
  EXPECT_EQ(missing.body, reply(false, more("order_missing")));
  // Neither the unchanged post nor the one for a missing order is recorded.
  EXPECT_EQ(lastLog(), "order.manual|orders|order_id=1 status=2");
}

TEST_F(AdminModerationTest, ListsPageAndFilter) {
  // Statuses cycle through 2, 3, 1 for ids 1, 2, 3 and so on. Of the 35 comments, 35 down to 6
  // fill the first page and 5 down to 1 are left for the second.
  for (int64_t id = 1; id <= 35; ++id) addComment(id, id % 3 + 1);
  http::Response all = get(adminComments, "/admin/comments?status=all");
  EXPECT_EQ(all.status, 200) << all.body;
  EXPECT_NE(all.body.find("data-comment-row=\"35\""), std::string::npos);
  EXPECT_EQ(all.body.find("data-comment-row=\"5\""), std::string::npos) << "30 a page, newest first";
  // The pager link has to keep the status filter; its ampersand is escaped because it stands
  // inside HTML.
  EXPECT_NE(all.body.find("/admin/comments?page=2&amp;status=all"), std::string::npos);
  EXPECT_NE(all.body.find(more("policy_tip")), std::string::npos);
  // Compares positions, not mere presence: row 6 is the last of the page, so everything before it
  // must take up the same length in both replies.
  EXPECT_EQ(get(adminComments, "/admin/comments").body.find("data-comment-row=\"6\""),
            all.body.find("data-comment-row=\"6\""))
      << "no status and all show the same rows";

  // The boundary seen from the other side: row 5 opens this page and row 6 is not repeated.
  http::Response second = get(adminComments, "/admin/comments?page=2");
  EXPECT_NE(second.body.find("data-comment-row=\"5\""), std::string::npos);
  EXPECT_EQ(second.body.find("data-comment-row=\"6\""), std::string::npos);

  // Comment 2 has status 2 % 3 + 1 = 3 and is listed. Comment 1 has status 2 and is filtered out.
  http::Response hidden = get(adminComments, "/admin/comments?status=3");
  EXPECT_NE(hidden.body.find("data-comment-row=\"2\""), std::string::npos);
  EXPECT_EQ(hidden.body.find("data-comment-row=\"1\""), std::string::npos);
  // The seeded statuses are 1 to 3, so a filter of 0 matches no row.
  EXPECT_EQ(get(adminComments, "/admin/comments?status=pending").body.find("data-comment-row="), std::string::npos)
      << "a word reads as status 0";

  exec("INSERT INTO vt_item_reports (id, reporter_id, item_id, reason, status) VALUES (1, 2, 10, 'spam', 1)");
  // Item 99 does not exist. The order must still be listed, with the bare item number in place of
  // a title.
  exec("INSERT INTO vt_orders (id, user_id, item_id, status) VALUES (1, 2, 99, 1)");
  http::Response reports = get(adminReports, "/admin/reports");
  EXPECT_NE(reports.body.find("data-report-row=\"1\""), std::string::npos) << reports.body;
  EXPECT_NE(reports.body.find("Shown"), std::string::npos);
  http::Response orders = get(adminOrders, "/admin/orders?status=1");
  EXPECT_NE(orders.body.find("data-order-row=\"1\""), std::string::npos) << orders.body;
  EXPECT_NE(orders.body.find("#99"), std::string::npos) << "an order of a missing item";
}

// Each list shows every field of its records the template reads: the row's own columns, the
// names joined from other tables, and the current choices of its form.
TEST_F(AdminModerationTest, ListsShowWhatTheirRecordsHold) {
  exec("INSERT INTO vt_articles (id, user_id, title, status) VALUES (20, 2, 'Guide', 2)");
  // Status 2 and the spam flag are set so that the row's form has to show a selected option and a
  // ticked box, not its defaults.
  exec(
      "INSERT INTO vt_item_comments (id, item_id, user_id, content, status, is_spam_flag, created_at) VALUES "
      "(7, 10, 2, 'flagged words', 2, 1, 1700000000)");
  exec(
      "INSERT INTO vt_article_comments (id, article_id, user_id, content, status, created_at) VALUES "
      "(8, 20, 2, 'article words', 3, 1700000000)");
  // Report 4 fills in every text field. Report 5 is the sparse case: reporter 99 and item 12 do
  // not exist and its action and note are NULL, so the page falls back to "#99" and "#12".
  exec(
      "INSERT INTO vt_item_reports (id, reporter_id, item_id, comment_id, reason, detail, status, action_taken, "
      "admin_note, created_at) VALUES (4, 2, 10, 7, 'spam', 'looks copied', 2, 'hide_comment', 'seen twice', 1), "
      "(5, 99, 12, 0, 'old', '', 1, NULL, NULL, 2)");
  // Order 9 belongs to user 99, who does not exist, so its row has to show the number instead of a
  // name.
  exec(
      "INSERT INTO vt_orders (id, user_id, item_id, status, remark, created_at, updated_at) VALUES "
      "(6, 2, 10, 2, 'refunded once', 1, 2), (9, 99, 10, 0, '', 3, 4)");
  // Each fragment in shown must occur somewhere in the page. The check does not tie it to a
  // particular row.
  struct Case {
    Screen screen;
    const char* target;
    std::vector<std::string> shown;
  };
  const Case cases[] = {
      {adminComments,
       "/admin/comments",
       {"data-comment-row=\"7\"", "flagged words", ">Shown</a>", ">member<", "value=\"2\" selected",
        "name=\"spam\" value=\"1\" checked"}},
      {adminArticleComments,
       "/admin/article-comments",
       {"data-comment-row=\"8\"", "article words", ">Guide</a>", ">member<", "data-comment-approve"}},
      {adminReports,
       "/admin/reports",
       {"data-report-row=\"4\"", ">Shown</a>", "#7", ">member<", "<strong>spam</strong>", "looks copied",
        "value=\"2\" selected", "value=\"hide_comment\" selected", "value=\"seen twice\"", "data-report-row=\"5\"",
        "#12</a>", "#99"}},
      {adminOrders,
       "/admin/orders",
       {"data-order-row=\"6\"", ">member<", ">Shown</a>", "value=\"2\" selected", "value=\"refunded once\"",
        "data-order-row=\"9\"", "#99"}},
  };
  for (const Case& c : cases) {
    http::Response page = get(c.screen, c.target);
    // Fatal, since looking for fragments in a page that was not served would only add noise.
    ASSERT_EQ(page.status, 200) << c.target << page.body;
    for (const std::string& part : c.shown)
      EXPECT_NE(page.body.find(part), std::string::npos) << c.target << ": " << part;
  }
}

// Article comments held for review are listed, approved, hidden and deleted with their votes by
// the same moderation as item comments.
TEST_F(AdminModerationTest, ArticleCommentsApprovedHiddenAndDeleted) {
  exec("INSERT INTO vt_articles (id, user_id, title, status) VALUES (20, 2, 'Guide', 2)");
  // Comments 1 and 3 are held at status 2, and comment 2 is already shown. Comment 3 belongs to
  // article 77, which does not exist, and must be moderated all the same.
  exec(
      "INSERT INTO vt_article_comments (id, article_id, user_id, content, status, created_at) VALUES "
      "(1, 20, 2, 'held one', 2, 1), (2, 20, 2, 'shown one', 1, 2), (3, 77, 2, 'orphan', 2, 3)");
  // Shares id 1 and status 2 with an article comment, so a query on the wrong table would show up
  // in the checks below.
  exec("INSERT INTO vt_item_comments (id, item_id, user_id, content, status) VALUES (1, 10, 2, 'item comment', 2)");

  http::Response pending = get(adminArticleComments, "/admin/article-comments?status=2");
  ASSERT_EQ(pending.status, 200) << pending.body;
  EXPECT_NE(pending.body.find("data-comment-row=\"1\""), std::string::npos);
  EXPECT_NE(pending.body.find("data-comment-row=\"3\""), std::string::npos);
  EXPECT_EQ(pending.body.find("data-comment-row=\"2\""), std::string::npos);
  EXPECT_NE(pending.body.find("Guide"), std::string::npos);
  EXPECT_EQ(pending.body.find("item comment"), std::string::npos) << "only article comments";
  EXPECT_EQ(pending.body.find("name=\"spam\""), std::string::npos) << "article comments have no spam flag";
  // The forms must post back to the article path; otherwise their ids would be applied to item
  // comments.
  EXPECT_NE(pending.body.find("action=\"/admin/article-comments\""), std::string::npos);

  // Status 1 approves the held comment; status 3, in the next post, hides the shown one.
  EXPECT_EQ(post(adminArticleCommentActions, "/admin/article-comments", "id=1&status=1").body,
            reply(true, more("saved")));
  EXPECT_EQ(post(adminArticleCommentActions, "/admin/article-comments", "id=2&status=3").body,
            reply(true, more("saved")));
  EXPECT_EQ(post(adminArticleCommentActions, "/admin/article-comments", "id=2&status=3").body,
            reply(true, more("unchanged")));
  // The redirect returns to the article comment list, not to the one for item comments.
  http::Response missing = post(adminArticleCommentActions, "/admin/article-comments", "id=9&status=1", false);
  EXPECT_EQ(missing.headers.get("Location"),
            "/admin/article-comments?flash=" + http::queryEscape(more("comment_missing")));
  EXPECT_EQ(count("SELECT status FROM vt_article_comments WHERE id = 1"), 1);
  EXPECT_EQ(count("SELECT status FROM vt_article_comments WHERE id = 2"), 3);
  EXPECT_EQ(count("SELECT status FROM vt_item_comments WHERE id = 1"), 2) << "the item comment of the same id stays";

  // Votes are placed on comment 3, which is about to be deleted, and on comment 2, which stays.
  for (const char* table : {"vt_article_comment_likes", "vt_article_comment_dislikes"}) {
    exec(std::string("INSERT INTO ") + table + " (user_id, comment_id) VALUES (2, 3), (2, 2)");
  }
  for (const char* table : {"vt_article_comment_like_guests", "vt_article_comment_dislike_guests"}) {
    exec(std::string("INSERT INTO ") + table + " (anon_key, comment_id) VALUES ('k', 3), ('k', 2)");
  }
  // The comment of the missing article is deleted along with the ordinary one, so the count is 2.
  EXPECT_EQ(post(adminArticleCommentActions, "/admin/article-comments", "action=bulk_delete&ids=3&ids=1").body,
            reply(true, Tf("handlers.admin_more.deleted_comments", 2)));
  EXPECT_EQ(count("SELECT COUNT(*) FROM vt_article_comments"), 1);
  EXPECT_EQ(count("SELECT COUNT(*) FROM vt_item_comments WHERE id = 1"), 1);
  for (const char* table : {"vt_article_comment_likes", "vt_article_comment_dislikes", "vt_article_comment_like_guests",
                            "vt_article_comment_dislike_guests"}) {
    EXPECT_EQ(count(std::string("SELECT COUNT(*) FROM ") + table + " WHERE comment_id = 3"), 0) << table;
    EXPECT_EQ(count(std::string("SELECT COUNT(*) FROM ") + table + " WHERE comment_id = 2"), 1) << table;
  }
  // The whole log is compared: two saves and one deletion. The unchanged post and the missing id
  // have left nothing.
  EXPECT_EQ(actionLog(),
            (std::vector<std::string>{"article_comment.moderate|article_comments|comment_id=1 status=1",
                                      "article_comment.moderate|article_comments|comment_id=2 status=3",
                                      "article_comment.bulk_delete|article_comments|deleted=2 attempt=2"}));
}

TEST_F(AdminModerationTest, DatabaseFailures) {
  // Renaming the table makes the queries on it fail while the rest of the database keeps working.
  exec("RENAME TABLE vt_orders TO vt_orders_away");
  http::Response list = get(adminOrders, "/admin/orders");
  http::Response plain = post(adminOrderActions, "/admin/orders", "id=1&status=1", false);
  http::Response json = post(adminOrderActions, "/admin/orders", "id=1&status=1");
  // The name is put back before any check, so later tests find the table whatever the replies
  // were.
  exec("RENAME TABLE vt_orders_away TO vt_orders");
  // A list that cannot be read sends the administrator back to the dashboard with a message,
  // whereas the failed updates below answer with status 500.
  EXPECT_EQ(list.status, 302);
  EXPECT_EQ(list.headers.get("Location"), "/admin?flash=" + http::queryEscape(more("missing_orders_table")));
  EXPECT_EQ(plain.status, 500);
  EXPECT_EQ(plain.body.find("vt_orders"), std::string::npos) << "the database's text stays in the log: " << plain.body;
  EXPECT_EQ(json.status, 500);
  EXPECT_NE(json.body.find("\"success\":false"), std::string::npos);
}

}  // namespace
}  // namespace vt::admin
