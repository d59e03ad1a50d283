/*
 * Posts comments and item reports to the HTTP handlers as signed-in members and guests, then
 * checks both the answer and the rows left in the database. Each kind of post has two routes, one
 * finding the item by its ref and one by its numeric id, and the tests use both. A comment needs a
 * captcha that was put into the process store beforehand, and posting uses it up, so each accepted
 * comment opens one under a key of its own. Several queries read a table without naming a row and
 * depend on what earlier steps left in it.
 */
#include "catalogue/comments.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "catalogue/reports.h"
#include "item_test_support.h"
#include "services/captcha/captcha.h"
#include "services/comments/comment_post.h"

namespace vt::catalogue {

using namespace vt::db;
using namespace vt::services;

namespace {

// A captcha the process store will accept once.
struct Captcha {
  // The answer is what the visitor types, which may differ in case from the text in the store.
  std::string key, answer;
};
// The store gets "ABCD" and the visitor answers "abcd", so each accepted comment also shows that
// the case of the answer does not matter.
Captcha openCaptcha(const std::string& key) {
  processCaptchaStore().put(key, "ABCD");
  return {key, "abcd"};
}

std::string commentBody(std::string_view content, const Captcha& c) {
  boost::json::object o{{"content", content}, {"captcha_key", c.key}, {"captcha", c.answer}};
  return boost::json::serialize(o);
}

class Comments : public test::ItemDatabaseTest {
 protected:
  // byRef picks the route: the ref handler by default, otherwise the one that takes the numeric
  // id. The body is the same for both.
  http::Response post(const test::Visitor& who, int64_t itemID, std::string body, bool byRef = true) {
    if (byRef)
      return call(HandleAPISoftItemCommentPost, request(who, "POST", "/c", {{"ref", ref(itemID)}}, std::move(body)));
    return call(HandleAPIItemCommentPost,
                request(who, "POST", "/c", {{"id", std::to_string(itemID)}}, std::move(body)));
  }
};

TEST_F(Comments, ModerationDecidesVisibility) {
  test::Visitor user = signIn("writer");
  auto r = post(user, 2, commentBody("  <b>Nice</b> tool  ", openCaptcha("k-visible")));
  ASSERT_EQ(r.status, 200) << r.body;
  EXPECT_EQ(test::jsonMember(r.body, "data.status"), "1");
  EXPECT_EQ(test::jsonMember(r.body, "data.message"), text("comment_posted_visible"));
  // The query names no row, so it has to run while the first comment is the only one in the table.
  auto row = db->GetRowPrepared(
      "SELECT content, status, behavior_score, created_at, updated_at, user_id FROM vt_item_comments");
  ASSERT_TRUE(row && *row);
  // The markup and the outer spaces are gone from the stored text, while the words inside the tags
  // remain.
  EXPECT_EQ(toString((**row)["content"]), "Nice tool");
  EXPECT_EQ(toInt64((**row)["user_id"]), user.id);
  EXPECT_EQ(toInt64((**row)["behavior_score"]), 0);
  EXPECT_EQ(toInt64((**row)["created_at"]), toInt64((**row)["updated_at"]));

  // With moderation on, the next comment is stored with status 2 instead of 1, and the answer
  // carries the pending message. This post takes the numeric route, so that one is covered as
  // well.
  setting("comment_moderation", "1");
  r = post(user, 2, commentBody("later", openCaptcha("k-pending")), /*byRef=*/false);
  ASSERT_EQ(r.status, 200) << r.body;
  EXPECT_EQ(test::jsonMember(r.body, "data.status"), "2");
  EXPECT_EQ(test::jsonMember(r.body, "data.message"), text("comment_posted_pending"));
  EXPECT_EQ(count("SELECT status FROM vt_item_comments WHERE content = 'later'"), 2);
}

// The limit is 8000 bytes, not characters. The 3000 characters of three bytes each make 9000
// bytes; 2666 of them fit, which is 7998 bytes, and the two bytes left over are not filled with
// part of a character.
TEST_F(Comments, ContentIsCutAtACharacterBoundary) {
  test::Visitor user = signIn("long");
  std::string threeByte;
  for (int i = 0; i < 3000; ++i) threeByte += "界";
  ASSERT_EQ(post(user, 2, commentBody(threeByte, openCaptcha("k-long"))).status, 200);
  EXPECT_EQ(count("SELECT LENGTH(content) FROM vt_item_comments"), 7998);
  // The length query expects a single row, so the first comment has to go before the next is
  // posted.
  ASSERT_TRUE(db->UpdatePrepared("DELETE FROM vt_item_comments"));
  ASSERT_EQ(post(user, 2, commentBody(std::string(8000, 'x'), openCaptcha("k-exact"))).status, 200);
  EXPECT_EQ(count("SELECT LENGTH(content) FROM vt_item_comments"), 8000);
  // The character in the middle takes bytes two to four, so a cut after three bytes would split it
  // and falls back to the "a" before it.
  EXPECT_EQ(cutToBytesAtRune("a界b", 3), "a");
}

// Some cases fix the order of the checks. The wrong captcha comes with empty content and is
// answered with the captcha message, so the captcha is tested before the text. The script element
// leaves nothing once the markup is removed and counts as an empty comment.
TEST_F(Comments, Refusals) {
  test::Visitor user = signIn("refused");
  struct Case {
    const char* name;
    test::Visitor who;
    int64_t item;
    std::string body;
    int status;
    std::string message;
  } cases[] = {
      {"guest", guest(), 2, commentBody("x", openCaptcha("r1")), 401, text("please_login")},
      {"bad json", user, 2, "{", 400, text("error_invalid_request")},
      {"wrong type", user, 2, R"({"content": 5})", 400, text("error_invalid_request")},
      {"too long", user, 2, std::string(16385, ' '), 400, text("error_invalid_request")},
      {"wrong captcha", user, 2, commentBody("", {"r2", "zzzz"}), 400, text("error_captcha_invalid")},
      {"only markup", user, 2, commentBody("<script>alert(1)</script>", openCaptcha("r3")), 400,
       text("comment_body_empty")},
      {"pending item", user, 4, commentBody("x", openCaptcha("r4")), 404, text("item_not_found")},
  };
  // The bodies were built together with the table, so the captchas r1, r3 and r4 are all in the
  // store before the first post.
  for (Case& c : cases) {
    auto r = post(c.who, c.item, c.body);
    EXPECT_EQ(r.status, c.status) << c.name;
    EXPECT_EQ(test::jsonMember(r.body, "message"), c.message) << c.name;
  }
  // The answer given here is the right one, so only a captcha that is already spent can make it
  // fail.
  EXPECT_FALSE(VerifyCaptcha("r3", "abcd")) << "a refused comment still used its captcha up";
  auto bad = call(HandleAPIItemCommentPost, request(user, "POST", "/c", {{"id", "x"}}, "{}"));
  EXPECT_EQ(bad.status, 400);
  EXPECT_EQ(count("SELECT COUNT(*) FROM vt_item_comments"), 0);
}

class Reports : public test::ItemDatabaseTest {
 protected:
  // Reports carry no captcha, only a reason and an optional detail, and this helper takes the ref
  // route.
  http::Response report(const test::Visitor& who, int64_t itemID, const std::string& reason,
                        const std::string& detail = "") {
    boost::json::object o{{"reason", reason}, {"detail", detail}};
    return call(HandleAPISoftItemReport, request(who, "POST", "/r", {{"ref", ref(itemID)}}, boost::json::serialize(o)));
  }
};

// A reason may have up to 255 characters and a detail up to 1000; one more in either is refused,
// and so is a reason made of spaces alone.
TEST_F(Reports, StoresEveryReportWithinTheLimits) {
  test::Visitor user = signIn("reporter");
  struct Case {
    std::string reason, detail;
    int status;
  } cases[] = {
      {"  broken  ", "  gone  ", 200},
      {std::string(255, 'r'), std::string(1000, 'd'), 200},
      {std::string(256, 'r'), "", 400},
      {"ok", std::string(1001, 'd'), 400},
      {"    ", "", 400},
  };
  for (const Case& c : cases) {
    // The same member reports the same item in each case, so a report left open by the case before
    // would turn the expected 200 into a 409.
    ASSERT_TRUE(db->UpdatePrepared("DELETE FROM vt_item_reports"));
    auto r = report(user, 2, c.reason, c.detail);
    EXPECT_EQ(r.status, c.status) << c.reason.size() << "/" << c.detail.size();
    if (c.status == 200) {
      EXPECT_EQ(test::jsonMember(r.body, "data.ok"), "true");
    }
    EXPECT_EQ(count("SELECT COUNT(*) FROM vt_item_reports WHERE item_id = 2 AND reporter_id = ? AND target_type = 1 "
                    "AND status = 1",
                    {user.id}),
              c.status == 200 ? 1 : 0);
  }
  ASSERT_TRUE(db->UpdatePrepared("DELETE FROM vt_item_reports"));
  EXPECT_EQ(report(user, 2, "  broken  ", "  gone  ").status, 200);
  EXPECT_EQ(count("SELECT COUNT(*) FROM vt_item_reports WHERE reason = 'broken' AND detail = 'gone'"), 1);

  EXPECT_EQ(report(guest(), 2, "x").status, 401);
  EXPECT_EQ(report(user, 4, "x").status, 404);
  auto tooLong = call(HandleAPIItemReport, request(user, "POST", "/r", {{"id", "2"}}, std::string(6145, ' ')));
  EXPECT_EQ(tooLong.status, 400);
  // The trimmed report stored above is still open and would block this one. The body also shows
  // that the detail may be left out.
  ASSERT_TRUE(db->UpdatePrepared("DELETE FROM vt_item_reports"));
  auto numeric = call(HandleAPIItemReport, request(user, "POST", "/r", {{"id", "2"}}, R"({"reason":"again"})"));
  EXPECT_EQ(numeric.status, 200) << numeric.body;
}

// A member's open report on an item is enough: the same report again, through either route or
// many at once, is answered as already reported and stores nothing. Once an administrator has
// handled it, the member may report the item again.
TEST_F(Reports, OneOpenReportPerMemberAndItem) {
  test::Visitor user = signIn("repeat_reporter");
  test::Visitor other = signIn("other_reporter");
  ASSERT_EQ(report(user, 2, "broken").status, 200);

  // The text differs from the first report and is still refused: what counts is the member and the
  // item, not the wording.
  http::Response again = report(user, 2, "still broken", "really");
  EXPECT_EQ(again.status, 409);
  EXPECT_EQ(test::jsonMember(again.body, "message"), text("item_report_already_open"));
  http::Response numeric = call(HandleAPIItemReport, request(user, "POST", "/r", {{"id", "2"}}, R"({"reason":"x"})"));
  EXPECT_EQ(numeric.status, 409);
  EXPECT_EQ(report(other, 2, "broken").status, 200) << "another member's report is their own";

  // Sixteen threads report item 3 for the same member at once. If the handler looked for an open
  // report and stored the new one in two separate steps, several could get through, so exactly one
  // may be answered with 200. The member's open report on item 2 does not stand in the way.
  std::vector<std::thread> senders;
  std::atomic<int> stored{0};
  for (int i = 0; i < 16; ++i) {
    // The number is captured by value because the loop changes it while the threads run; the
    // counter is shared and therefore atomic.
    senders.emplace_back([&, i] {
      if (report(other, 3, "flood " + std::to_string(i)).status == 200) ++stored;
    });
  }
  // The threads use locals of this test by reference, and the counter is final only once they have
  // all ended.
  for (std::thread& t : senders) t.join();
  EXPECT_EQ(stored.load(), 1);
  EXPECT_EQ(count("SELECT COUNT(*) FROM vt_item_reports WHERE item_id = 3 AND reporter_id = ?", {other.id}), 1);
  EXPECT_EQ(count("SELECT COUNT(*) FROM vt_item_reports WHERE reporter_id = ?", {user.id}), 1);

  // Status 2 marks the report as handled. The row stays in the table, and the next report is
  // stored beside it as the new open one, which blocks again.
  ASSERT_TRUE(db->UpdatePrepared("UPDATE vt_item_reports SET status = 2 WHERE reporter_id = ?", {user.id}));
  EXPECT_EQ(report(user, 2, "broken again").status, 200) << "a handled report no longer counts";
  EXPECT_EQ(report(user, 2, "broken again").status, 409);
}

}  // namespace
}  // namespace vt::catalogue
