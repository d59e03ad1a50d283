// The thread list with its compose form, and the conversation page.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "platform/http/escape.h"
#include "social/private_messages.h"
#include "social/social_shared.h"
#include "social_fixture.h"

namespace vt::social {
namespace {

using test::Visitor;
using ::testing::HasSubstr;
using ::testing::Not;

class PMPages : public test::SocialTest {
 protected:
  int64_t thread(const Visitor& a, const Visitor& b, int64_t lastAt) {
    auto id = db->InsertPrepared(
        "INSERT INTO vt_user_pm_threads (user_small, user_large, last_message_at, created_at) VALUES (?,?,?,1)",
        {std::min(a.id, b.id), std::max(a.id, b.id), lastAt});
    EXPECT_TRUE(id);
    return id.value_or(0);
  }
  void message(int64_t threadID, const Visitor& sender, const std::string& body, int64_t at = 1000) {
    ASSERT_TRUE(
        db->InsertPrepared("INSERT INTO vt_user_pm_messages (thread_id, sender_id, body, created_at) VALUES (?,?,?,?)",
                           {threadID, sender.id, body, at}));
  }
  http::Response list(const Visitor& who, const std::string& query = "") {
    return call(HandleUserMessages, who, "GET", "/user/messages" + query);
  }
  http::Response open(const Visitor& who, const std::string& id) {
    return call(HandleUserMessageThread, who, "GET", "/user/message/" + id, "", {{"id", id}});
  }
};

TEST_F(PMPages, ListShowsNewestThreadFirstWithPreviewAndUnread) {
  Visitor ann = member("ann"), bob = member("bob", "Bobby"), cat = member("catherine");
  const int64_t older = thread(ann, bob, 100);
  message(older, ann, "first from ann");
  message(older, bob, std::string(90, 'b') + "<tail>");
  const int64_t newer = thread(cat, ann, 200);
  message(newer, cat, "hello from cat");
  message(newer, ann, "answer");
  const int64_t foreign = thread(bob, cat, 300);
  message(foreign, bob, "not for ann");

  http::Response res = list(ann);
  ASSERT_EQ(res.status, 200);
  const std::string& page = res.body;
  EXPECT_THAT(page, HasSubstr(http::htmlEscape(textf("social_messages_unread", 2)))) << "bob's and cat's";
  EXPECT_THAT(page, HasSubstr("Bobby"));
  EXPECT_THAT(page, HasSubstr(std::string(80, 'b') + "…")) << "preview cut to 80 characters";
  EXPECT_THAT(page, Not(HasSubstr("&lt;tail&gt;")));
  EXPECT_THAT(page, HasSubstr("answer")) << "the newest message of the thread";
  EXPECT_THAT(page, Not(HasSubstr("not for ann")));
  EXPECT_LT(page.find("/user/message/" + std::to_string(newer)), page.find("/user/message/" + std::to_string(older)));
  EXPECT_THAT(page, Not(HasSubstr("compose-title")));
}

TEST_F(PMPages, ComposeFormForAnotherExistingMember) {
  Visitor ann = member("ann"), bob = member("bob", "Bobby");
  http::Response notFollowing = list(ann, "?with=" + std::to_string(bob.id));
  EXPECT_THAT(notFollowing.body, HasSubstr("compose-title"));
  EXPECT_THAT(notFollowing.body, HasSubstr("data-follow-toggle"));
  EXPECT_THAT(notFollowing.body, Not(HasSubstr("data-pm-form")));

  follow(ann, bob);
  http::Response following = list(ann, "?with=" + std::to_string(bob.id));
  EXPECT_THAT(following.body, HasSubstr(R"(data-pm-form data-peer-id=")" + std::to_string(bob.id) + "\""));
  for (const std::string& with : {std::to_string(ann.id), std::string("987654"), std::string("x")}) {
    EXPECT_THAT(list(ann, "?with=" + with).body, Not(HasSubstr("compose-title"))) << with;
  }
}

TEST_F(PMPages, ListPagesAndSendsVisitorsToSignIn) {
  Visitor ann = member("ann");
  for (int i = 0; i < 11; ++i) thread(ann, member("peer" + std::to_string(i)), 100 + i);
  http::Response beyond = list(ann, "?page=5&with=3");
  EXPECT_EQ(beyond.status, 302);
  EXPECT_EQ(beyond.headers.get("Location"), "/user/messages?page=2");
  EXPECT_THAT(list(ann).body, HasSubstr(R"(href="/user/messages?page=2" rel="next")"));
}

TEST_F(PMPages, ConversationForItsTwoMembersOnly) {
  Visitor ann = member("ann"), bob = member("bob", "Bobby"), eve = member("eve");
  follow(ann, bob);
  const int64_t id = thread(ann, bob, 100);
  message(id, ann, "line one\n<b>bold?</b>", static_cast<int64_t>(std::time(nullptr)));
  const std::string sid = std::to_string(id);

  http::Response mine = open(ann, sid);
  ASSERT_EQ(mine.status, 200);
  EXPECT_THAT(mine.body, HasSubstr("<title>Bobby · " + text("user_pm_peer_suffix")));
  EXPECT_THAT(mine.body, HasSubstr("line one\n&lt;b&gt;bold?&lt;/b&gt;"));
  EXPECT_THAT(mine.body, HasSubstr("pm-message is-mine"));
  EXPECT_THAT(mine.body, HasSubstr(http::htmlEscape(textf("social_pm_limit_note", 1)))) << "one of two left today";
  EXPECT_THAT(mine.body, HasSubstr(R"(data-pm-form data-thread-id=")" + sid + "\""));

  http::Response theirs = open(bob, sid);
  ASSERT_EQ(theirs.status, 200);
  EXPECT_THAT(theirs.body, Not(HasSubstr("pm-message is-mine")));
  EXPECT_THAT(theirs.body, Not(HasSubstr("data-pm-form"))) << "bob does not follow ann";
  EXPECT_EQ(count("SELECT COUNT(*) FROM vt_user_pm_reads"), 0) << "opening a thread marks nothing read";

  http::Response other = open(eve, sid);
  EXPECT_EQ(other.status, 404) << "another pair's thread looks like a missing one";
  EXPECT_THAT(other.body, Not(HasSubstr("line one")));
  EXPECT_EQ(open(ann, "987654").status, 404);
  EXPECT_EQ(open(ann, "0").status, 404);
  EXPECT_EQ(open(ann, "abc").status, 404);
}

TEST_F(PMPages, MissingTablesShowATip) {
  Visitor ann = member("ann");
  {
    test::HiddenTable hidden(*db, "vt_user_pm_threads");
    http::Response res = list(ann);
    EXPECT_EQ(res.status, 200);
    EXPECT_THAT(res.body, HasSubstr(http::htmlEscape(text("pm_err_tables"))));
    http::Response thread = open(ann, "1");
    EXPECT_EQ(thread.status, 503);
    EXPECT_THAT(thread.body, HasSubstr(http::htmlEscape(text("pm_err_tables"))));
  }
}

// A read that fails for another reason than a missing table is a logged 500 or the list's load
// error, never an empty conversation, no unread messages, no follow or nothing sent today.
TEST_F(PMPages, FailedReadsAreNotShownAsEmpty) {
  Visitor ann = member("ann"), bob = member("bob");
  follow(ann, bob);
  const int64_t id = thread(ann, bob, 100);
  message(id, bob, "hello");
  const std::string loadError = http::htmlEscape(text("social_err_list_load"));
  const struct {
    const char* table;
    const char* column;
    int conversation, list, compose;  // statuses of the thread, the list and the list's compose form
    bool listLoadError;
  } cases[] = {
      {"vt_user_pm_messages", "body", 500, 200, 200, true},
      {"vt_user_pm_messages", "created_at", 500, 200, 200, false},
      {"vt_user_pm_reads", "last_read_message_id", 200, 500, 500, false},
      {"vt_user_follows", "followee_id", 500, 200, 500, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.table) + "." + c.column);
    test::RenamedColumn broken(*db, c.table, c.column);
    EXPECT_EQ(open(ann, std::to_string(id)).status, c.conversation);
    http::Response threads = list(ann);
    EXPECT_EQ(threads.status, c.list);
    EXPECT_EQ(threads.body.find(loadError) != std::string::npos, c.listLoadError);
    EXPECT_EQ(list(ann, "?with=" + std::to_string(bob.id)).status, c.compose);
  }
  EXPECT_EQ(open(ann, std::to_string(id)).status, 200);
}

TEST(PMTimes, LocalDayAndTimeText) {
  EXPECT_EQ(unixTimeStr(0), "");
  EXPECT_EQ(unixTimeStr(-5), "");
  const std::time_t noon = 1767268800;  // a midday in every zone within twelve hours of UTC
  auto [start, end] = pmDayWindowUnix(noon);
  EXPECT_LE(start, noon);
  EXPECT_GT(end, noon);
  EXPECT_EQ(end - start, 86400);
  EXPECT_EQ(unixTimeStr(start).substr(11), "00:00");
  EXPECT_EQ(unixTimeStr(noon).size(), 16u);
}

}  // namespace
}  // namespace vt::social
