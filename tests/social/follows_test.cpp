// Following and unfollowing, the follow status and the page of followed members.
#include "social/follows.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "platform/http/escape.h"
#include "social_fixture.h"

namespace vt::social {
namespace {

using test::jsonMember;
using test::Visitor;
using ::testing::HasSubstr;
using ::testing::Not;

class Follows : public test::SocialTest {
 protected:
  http::Response post(const Visitor& who, const std::string& body) {
    return call(HandleAPIUserFollow, who, "POST", "/api/user/follow", body);
  }
  http::Response status(const Visitor& who, const std::string& query) {
    return call(HandleAPIUserFollowStatus, who, "GET", "/api/user/follow/status" + query);
  }
  http::Response page(const Visitor& who, const std::string& query = "") {
    return call(HandleUserFollowing, who, "GET", "/user/following" + query);
  }
  int64_t follows(const Visitor& a, const Visitor& b) {
    return count("SELECT COUNT(*) FROM vt_user_follows WHERE follower_id = ? AND followee_id = ?", {a.id, b.id});
  }
};

TEST_F(Follows, FollowAndUnfollowAnswers) {
  Visitor ann = member("ann"), bob = member("bob");
  const std::string bobID = std::to_string(bob.id), annID = std::to_string(ann.id);
  struct Step {
    std::string body;
    int status;
    const char* message;  // key of the reply's message
    const char* following;
    int64_t rows;  // ann's follows of bob afterwards
  } steps[] = {
      {R"({"user_id": )" + bobID + R"(, "follow": true})", 200, "follow_ok_on", "true", 1},
      {R"({"user_id": )" + bobID + R"(, "follow": true})", 200, "follow_ok_on", "true", 1},  // twice: one row
      {R"({"user_id": )" + bobID + "}", 200, "follow_ok_off", "false", 0},                   // no "follow": an unfollow
      {R"({"user_id": )" + bobID + R"(, "follow": false})", 200, "follow_ok_off", "false", 0},    // not followed
      {R"({"user_id": )" + annID + R"(, "follow": true})", 400, "follow_err_user", "<none>", 0},  // oneself
      {R"({"user_id": 0, "follow": true})", 400, "follow_err_user", "<none>", 0},
      {R"({"user_id": 987654, "follow": true})", 404, "follow_err_user", "<none>", 0},
      {R"({"user_id": 987654, "follow": false})", 404, "follow_err_user", "<none>", 0},
      {R"({"user_id": ")" + bobID + R"(", "follow": true})", 400, "follow_err_bad_json", "<none>", 0},
      {"user_id=" + bobID, 400, "follow_err_bad_json", "<none>", 0},
      {R"({"user_id": )" + bobID + R"(, "follow": true})", 200, "follow_ok_on", "true", 1},
      {R"({"user_id": 987654, "follow": true})", 404, "follow_err_user", "<none>", 1},  // right after a follow
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(s.body.substr(0, 60));
    http::Response res = post(ann, s.body);
    EXPECT_EQ(res.status, s.status);
    EXPECT_EQ(jsonMember(res.body, s.status == 200 ? "data.message" : "message"), text(s.message));
    EXPECT_EQ(jsonMember(res.body, "data.following"), s.following);
    EXPECT_EQ(follows(ann, bob), s.rows);
  }
}

// A follow of an account deleted since stays as it was, for the list counts it: following or
// unfollowing that member again answers that there is no such member.
TEST_F(Follows, AFollowOfADeletedAccountStays) {
  Visitor ann = member("ann"), gone = member("gone");
  follow(ann, gone);
  ASSERT_TRUE(db->UpdatePrepared("DELETE FROM vt_users WHERE id = ?", {gone.id}));
  for (const char* wanted : {"true", "false"}) {
    http::Response res = post(ann, R"({"user_id": )" + std::to_string(gone.id) + R"(, "follow": )" + wanted + "}");
    EXPECT_EQ(res.status, 404) << wanted;
    EXPECT_EQ(jsonMember(res.body, "message"), text("follow_err_user")) << wanted;
    EXPECT_EQ(follows(ann, gone), 1) << wanted;
  }
}

TEST_F(Follows, RefusesGuests) {
  Visitor bob = member("bob");
  http::Response guest = post(Visitor{}, R"({"user_id": )" + std::to_string(bob.id) + R"(, "follow": true})");
  EXPECT_EQ(guest.status, 401);
  EXPECT_EQ(jsonMember(guest.body, "message"), text("please_login"));
  EXPECT_EQ(status(Visitor{}, "?user_id=1").status, 401);
  EXPECT_EQ(count("SELECT COUNT(*) FROM vt_user_follows"), 0);
}

TEST_F(Follows, StatusOfAFollow) {
  Visitor ann = member("ann"), bob = member("bob");
  const std::string query = "?user_id=" + std::to_string(bob.id);
  http::Response before = status(ann, query);
  EXPECT_EQ(before.status, 200);
  EXPECT_EQ(jsonMember(before.body, "data.following"), "false");
  EXPECT_EQ(jsonMember(before.body, "data.tables_ready"), "true");
  follow(ann, bob);
  EXPECT_EQ(jsonMember(status(ann, query).body, "data.following"), "true");
  EXPECT_EQ(jsonMember(status(bob, "?user_id=" + std::to_string(ann.id)).body, "data.following"), "false")
      << "follows go one way";
  for (const char* bad : {"", "?user_id=0", "?user_id=abc"}) {
    http::Response res = status(ann, bad);
    EXPECT_EQ(res.status, 400) << bad;
    EXPECT_EQ(jsonMember(res.body, "message"), text("follow_err_user"));
  }
}

TEST_F(Follows, MissingTableIsReportedNotHidden) {
  Visitor ann = member("ann"), bob = member("bob");
  test::HiddenTable hidden(*db, "vt_user_follows");
  http::Response res = post(ann, R"({"user_id": )" + std::to_string(bob.id) + R"(, "follow": true})");
  EXPECT_EQ(res.status, 503);
  EXPECT_EQ(jsonMember(res.body, "message"), text("follow_err_tables"));
  http::Response st = status(ann, "?user_id=" + std::to_string(bob.id));
  EXPECT_EQ(st.status, 200);
  EXPECT_EQ(jsonMember(st.body, "data.tables_ready"), "false");
  http::Response list = page(ann);
  EXPECT_EQ(list.status, 200);
  EXPECT_THAT(list.body, HasSubstr(http::htmlEscape(text("follow_err_tables"))));
  EXPECT_THAT(list.body, Not(HasSubstr(http::htmlEscape(text("social_following_empty")))));
  EXPECT_THAT(list.body, Not(HasSubstr(textf("social_following_count", 0))));
}

// A count that fails for another reason than a missing table is the list's load error, never
// "You follow 0 members".
TEST_F(Follows, FailedCountIsNotShownAsZero) {
  Visitor ann = member("ann"), bob = member("bob");
  follow(ann, bob);
  test::RenamedColumn broken(*db, "vt_user_follows", "follower_id");
  http::Response list = page(ann);
  EXPECT_EQ(list.status, 200);
  EXPECT_THAT(list.body, HasSubstr(http::htmlEscape(text("social_err_list_load"))));
  EXPECT_THAT(list.body, Not(HasSubstr(textf("social_following_count", 0))));
  EXPECT_THAT(list.body, Not(HasSubstr(http::htmlEscape(text("social_following_empty")))));
}

TEST_F(Follows, PageListsNewestFirstAndPages) {
  Visitor ann = member("ann");
  std::vector<Visitor> followed;
  for (int i = 0; i < 12; ++i) {
    followed.push_back(member("member" + std::to_string(i), i == 3 ? "  Third <b>Nick</b> " : ""));
    follow(ann, followed.back(), 1000 + i);
  }
  Visitor gone = member("gone");
  follow(ann, gone, 5000);
  ASSERT_TRUE(db->UpdatePrepared("DELETE FROM vt_users WHERE id = ?", {gone.id}));

  http::Response first = page(ann);
  ASSERT_EQ(first.status, 200);
  EXPECT_THAT(first.body, HasSubstr(text("user_menu_following")));
  EXPECT_THAT(first.body, HasSubstr("You follow 13 members.")) << "the deleted member still counts";
  EXPECT_THAT(first.body, Not(HasSubstr("?with=" + std::to_string(gone.id))));
  EXPECT_THAT(first.body, HasSubstr("/user/messages?with=" + std::to_string(followed[11].id)));
  EXPECT_THAT(first.body, HasSubstr("Third &lt;b&gt;Nick&lt;/b&gt;")) << "the trimmed nickname, escaped";
  EXPECT_LT(first.body.find("?with=" + std::to_string(followed[11].id)),
            first.body.find("?with=" + std::to_string(followed[10].id)));
  EXPECT_THAT(first.body, HasSubstr(R"(href="/user/following?page=2" rel="next")"));

  http::Response second = page(ann, "?page=2");
  EXPECT_THAT(second.body, HasSubstr("?with=" + std::to_string(followed[0].id)));
  EXPECT_THAT(second.body, Not(HasSubstr("?with=" + std::to_string(followed[11].id))));
  EXPECT_THAT(second.body, HasSubstr(R"(href="/user/following?page=1" rel="prev")"));

  http::Response beyond = page(ann, "?page=9");
  EXPECT_EQ(beyond.status, 302);
  EXPECT_EQ(beyond.headers.get("Location"), "/user/following?page=2");
  for (const char* odd : {"?page=0", "?page=-3", "?page=word"}) {
    EXPECT_THAT(page(ann, odd).body, HasSubstr("?with=" + std::to_string(followed[11].id))) << odd;
  }
}

TEST_F(Follows, PageOfEmptyLists) {
  Visitor ann = member("ann");
  http::Response empty = page(ann, "?page=9");
  EXPECT_EQ(empty.status, 200) << "no follows: no last page to go back to";
  EXPECT_THAT(empty.body, HasSubstr(http::htmlEscape(text("social_following_empty"))));
}

}  // namespace
}  // namespace vt::social
