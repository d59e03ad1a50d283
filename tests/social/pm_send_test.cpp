// Sending private messages: the text checks, the follow rule, the thread of a pair and the
// daily limit until the other member replies.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <ctime>
#include <optional>
#include <string>

#include "social/private_messages.h"
#include "social/social_shared.h"
#include "social_fixture.h"
#include "support/one_local_day.h"

namespace vt::social {

using namespace vt::db;

namespace {

using test::jsonMember;
using test::Visitor;

// Drives HandleAPIUserPMSend through the fixture's call, then checks the answer and the stored
// rows separately. A refusal has to be right in its status, in its message text and in what it
// leaves in the tables.
class PMSend : public test::SocialTest {
 protected:
  // The body is posted exactly as given, so a test can also send form data or plain text where
  // JSON is expected.
  http::Response send(const Visitor& who, const std::string& body) {
    return call(HandleAPIUserPMSend, who, "POST", "/api/user/pm/send", body);
  }
  // Names the receiver by user id, the form that can open a thread. The content is spliced in
  // unescaped, so a quote or a backslash in it would break the JSON.
  http::Response sendTo(const Visitor& who, const Visitor& peer, const std::string& content = "hello") {
    return send(who, R"({"peer_user_id": )" + std::to_string(peer.id) + R"(, "content": ")" + content + R"("})");
  }
  // Names the thread instead of the receiver. The id is spliced in as a bare JSON number, so it
  // has to be the digits of data.thread_id from an earlier answer.
  http::Response reply(const Visitor& who, const std::string& threadID, const std::string& content = "hi") {
    return send(who, R"({"thread_id": )" + threadID + R"(, "content": ")" + content + R"("})");
  }
  // Counts the rows of all members, which works because SetUp empties the tables before each test.
  // A failed query gives -1 and so cannot pass for an empty table.
  int64_t messages() { return count("SELECT COUNT(*) FROM vt_user_pm_messages"); }
  int64_t threads() { return count("SELECT COUNT(*) FROM vt_user_pm_threads"); }
};

// Ann follows bob from the start, so no case can be refused by the follow rule in place of the
// check it is meant for.
TEST_F(PMSend, RefusedTextsStoreNothing) {
  Visitor ann = member("ann"), bob = member("bob");
  follow(ann, bob);
  const std::string peer = std::to_string(bob.id);
  // The markup case is refused as empty because cleaning drops the script with its content and the
  // bare tags, which leaves nothing. The 6001 characters are one more than the longest text
  // accepted. The id 987654 has to belong to no member and no thread.
  struct Case {
    std::string body;
    int status;
    const char* key;
  } cases[] = {
      {R"({"peer_user_id": )" + peer + R"(, "content": "   "})", 400, "pm_err_empty"},
      {R"({"peer_user_id": )" + peer + "}", 400, "pm_err_empty"},
      {"peer_user_id=" + peer + "&content=hello", 400, "pm_err_bad_json"},
      {"hello there", 400, "pm_err_bad_json"},
      {R"({"peer_user_id": )" + peer + R"(, "content": 5})", 400, "pm_err_bad_json"},
      {R"({"peer_user_id": )" + peer + R"(, "content": "<script>alert(1)</script><b></b>"})", 400, "pm_err_empty"},
      {R"({"peer_user_id": )" + peer + R"(, "content": ")" + std::string(6001, 'x') + R"("})", 400, "pm_err_too_long"},
      {R"({"content": "hello"})", 400, "pm_err_need_peer_or_thread"},
      {R"({"peer_user_id": )" + std::to_string(ann.id) + R"(, "content": "hello"})", 400, "pm_err_peer_self"},
      {R"({"peer_user_id": 987654, "content": "hello"})", 404, "pm_err_peer_missing"},
      {R"({"thread_id": 987654, "content": "hello"})", 404, "pm_err_thread"},
  };
  for (const Case& c : cases) {
    // The trace is cut to 70 characters because one of the bodies holds more than 6000.
    SCOPED_TRACE(c.body.substr(0, 70));
    http::Response res = send(ann, c.body);
    EXPECT_EQ(res.status, c.status);
    EXPECT_EQ(jsonMember(res.body, "message"), text(c.key));
  }
  // Counted once after the loop: a row left by any one of the cases is enough to fail here.
  EXPECT_EQ(messages(), 0);
  EXPECT_EQ(threads(), 0);
}

// These two sends use up ann's allowance for the day, as bob never replies. A third send in this
// test would be answered 429.
TEST_F(PMSend, LimitsCountCharactersAndTheTextIsCleaned) {
  Visitor ann = member("ann"), bob = member("bob");
  follow(ann, bob);
  std::string longest;
  // The text comes to 18000 bytes. A limit of 6000 counted in bytes would already be passed at the
  // 2001st character.
  for (int i = 0; i < 6000; ++i) longest += "字";
  EXPECT_EQ(sendTo(ann, bob, longest).status, 200) << "6000 characters of three bytes each";
  // The italic tags go but their text stays, the script goes together with its content, and the
  // outer spaces are trimmed, which leaves "plain text".
  EXPECT_EQ(sendTo(ann, bob, "  <i>plain</i> text <script>x</script> ").status, 200);
  // Ordering by id puts the long message in row 0 and the cleaned one in row 1.
  auto bodies = db->GetAllPrepared("SELECT body FROM vt_user_pm_messages ORDER BY id");
  ASSERT_TRUE(bodies);
  ASSERT_EQ(bodies->size(), 2u);
  EXPECT_EQ(toString((*bodies)[0].at("body")), longest);
  EXPECT_EQ(toString((*bodies)[1].at("body")), "plain text");
}

TEST_F(PMSend, NeedsAFollowForEveryMessage) {
  Visitor ann = member("ann"), bob = member("bob");
  http::Response first = sendTo(ann, bob);
  EXPECT_EQ(first.status, 403);
  EXPECT_EQ(jsonMember(first.body, "message"), text("pm_err_need_follow"));
  EXPECT_EQ(threads(), 0) << "the thread made for the check is rolled back";

  follow(ann, bob);
  http::Response sent = sendTo(ann, bob);
  ASSERT_EQ(sent.status, 200);
  const std::string thread = jsonMember(sent.body, "data.thread_id");
  http::Response back = reply(bob, thread);
  EXPECT_EQ(back.status, 403) << "bob does not follow ann";
  EXPECT_EQ(jsonMember(back.body, "message"), text("pm_err_need_follow"));

  // Ann has sent one message so far, so the daily limit cannot be what stops the next one: the
  // expected answer is 403, not 429.
  ASSERT_TRUE(db->UpdatePrepared("DELETE FROM vt_user_follows"));
  EXPECT_EQ(reply(ann, thread).status, 403) << "after an unfollow, replies stop too";
  EXPECT_EQ(messages(), 1);
}

// Bob, the member created second, writes first, so a thread that stored the sender before the
// receiver would be noticed.
TEST_F(PMSend, OneThreadPerPairWithTheSmallerIDFirst) {
  Visitor ann = member("ann"), bob = member("bob");
  follow(ann, bob);
  follow(bob, ann);
  http::Response fromBob = sendTo(bob, ann, "from bob");
  ASSERT_EQ(fromBob.status, 200);
  EXPECT_EQ(jsonMember(fromBob.body, "data.message"), text("pm_ok_sent"));
  http::Response fromAnn = sendTo(ann, bob, "from ann");
  ASSERT_EQ(fromAnn.status, 200);
  EXPECT_EQ(jsonMember(fromAnn.body, "data.thread_id"), jsonMember(fromBob.body, "data.thread_id"));
  EXPECT_NE(jsonMember(fromAnn.body, "data.message_id"), jsonMember(fromBob.body, "data.message_id"));
  EXPECT_EQ(threads(), 1);
  // The expected order is computed from the two ids, so the check holds whichever member got the
  // smaller one.
  EXPECT_EQ(count("SELECT COUNT(*) FROM vt_user_pm_threads WHERE user_small = ? AND user_large = ?",
                  {std::min(ann.id, bob.id), std::max(ann.id, bob.id)}),
            1);
  EXPECT_EQ(count("SELECT COUNT(*) FROM vt_user_pm_threads WHERE last_message_at > 0"), 1);
}

// Eve follows both members, so the follow rule has no ground to refuse her. Only her not being one
// of the pair is left.
TEST_F(PMSend, ThreadsOfOthersAreRefused) {
  Visitor ann = member("ann"), bob = member("bob"), eve = member("eve");
  follow(ann, bob);
  follow(eve, ann);
  follow(eve, bob);
  const std::string thread = jsonMember(sendTo(ann, bob).body, "data.thread_id");
  http::Response res = reply(eve, thread);
  EXPECT_EQ(res.status, 404) << "as if the thread did not exist";
  EXPECT_EQ(jsonMember(res.body, "message"), text("pm_err_thread"));
  EXPECT_EQ(messages(), 1);
}

TEST_F(PMSend, TwoADayUntilThePeerReplies) {
  // The limit counts the sends of the local day each send falls on: made again, by new members,
  // when midnight came between them.
  test::withinOneLocalDay([&](int round) {
    // The round number goes into the usernames because the members of an earlier round are still
    // in the table when the body runs again.
    const std::string n = std::to_string(round);
    Visitor ann = member("ann" + n), bob = member("bob" + n);
    follow(ann, bob);
    follow(bob, ann);
    http::Response first = sendTo(ann, bob);
    ASSERT_EQ(first.status, 200);
    EXPECT_EQ(jsonMember(first.body, "data.remaining_today"), "1");
    const std::string thread = jsonMember(first.body, "data.thread_id");
    EXPECT_EQ(jsonMember(reply(ann, thread).body, "data.remaining_today"), "0");
    http::Response third = reply(ann, thread);
    EXPECT_EQ(third.status, 429);
    EXPECT_EQ(jsonMember(third.body, "message"), text("pm_err_daily_limit_until_reply"));

    // Messages of the local day before do not count.
    auto [dayStart, dayEnd] = pmDayWindowUnix(std::time(nullptr));
    EXPECT_EQ(dayEnd - dayStart, 86400);
    // Moves every stored message to the last second before today's window, so the count starts
    // again: two more sends pass and the next is refused.
    ASSERT_TRUE(db->UpdatePrepared("UPDATE vt_user_pm_messages SET created_at = ?", {dayStart - 1}));
    EXPECT_EQ(reply(ann, thread).status, 200);
    EXPECT_EQ(reply(ann, thread).status, 200);
    EXPECT_EQ(reply(ann, thread).status, 429);

    // The peer's first reply lifts the limit for good.
    EXPECT_EQ(reply(bob, thread).status, 200);
    // Two messages already count for today, so without bob's reply the first of these three would
    // be refused.
    for (int i = 0; i < 3; ++i) EXPECT_EQ(reply(ann, thread).status, 200);
    // Two sends before the shift, two after it and three after the reply make 7. The two refused
    // ones stored nothing, and the filter leaves out bob's reply and earlier rounds.
    EXPECT_EQ(count("SELECT COUNT(*) FROM vt_user_pm_messages WHERE sender_id = ?", {ann.id}), 7);
  });
}

TEST_F(PMSend, GuestsAndMissingTables) {
  Visitor ann = member("ann"), bob = member("bob");
  follow(ann, bob);
  // A default Visitor has no cookies, so the request goes out without a Cookie header.
  http::Response guest = sendTo(Visitor{}, bob);
  EXPECT_EQ(guest.status, 401);
  EXPECT_EQ(jsonMember(guest.body, "message"), text("please_login"));

  // The table stays renamed until the test ends, so messages() cannot be used below. The threads
  // table is still there to be counted.
  test::HiddenTable hidden(*db, "vt_user_pm_messages");
  http::Response res = sendTo(ann, bob);
  EXPECT_EQ(res.status, 503);
  EXPECT_EQ(jsonMember(res.body, "message"), text("pm_err_tables"));
  EXPECT_EQ(threads(), 0) << "a failed send leaves no thread behind";
}

// A failed step is logged as "[pm] <step> <cause>": the step's name, a space, the database's text.
TEST_F(PMSend, AFailedStepIsLoggedByItsName) {
  Visitor ann = member("ann"), bob = member("bob");
  follow(ann, bob);
  struct Case {
    const char* table;
    const char* column;  // none: the table is hidden
    const char* logged;  // a regular expression
  } cases[] = {
      {"vt_user_follows", nullptr,
       R"(\[pm\] follow chk Error 1146 \(42S02\): Table '[a-z_0-9]+\.vt_user_follows' doesn't exist)"},
      {"vt_user_pm_messages", "body", R"(\[pm\] insert msg Error 1054 \(42S22\): Unknown column 'body' in )"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.table);
    // At most one of the two is filled in each round. Both end with the round, which restores the
    // schema before the next case and before the count after the loop.
    std::optional<test::HiddenTable> hidden;
    std::optional<test::RenamedColumn> renamed;
    if (c.column) {
      renamed.emplace(*db, c.table, c.column);
    } else {
      hidden.emplace(*db, c.table);
    }
    // Capturing starts after the rename and stops right after the request, so the text matched
    // comes from the send alone.
    testing::internal::CaptureStderr();
    http::Response res = sendTo(ann, bob);
    const std::string processLog = testing::internal::GetCapturedStderr();
    EXPECT_NE(res.status, 200);
    EXPECT_THAT(processLog, testing::ContainsRegex(c.logged));
  }
  EXPECT_EQ(messages(), 0);
}

}  // namespace
}  // namespace vt::social
