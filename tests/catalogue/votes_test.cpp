/*
 * Calls the vote handlers directly against a test database and checks the replies along with the
 * rows and counters a vote leaves behind. Small helpers turn a visitor and an id into a request,
 * and the handler passed in decides between like and dislike. Votes of signed-in users and of
 * guests land in separate tables, and a guest is known by the key in the vt_vote_vid cookie. Steps
 * within a test build on each other, because sending the same vote twice withdraws it, so their
 * order matters.
 */
#include "catalogue/votes.h"

#include <gtest/gtest.h>

#include "catalogue/browse_page.h"
#include "core/session_fixture.h"
#include "item_test_support.h"
#include "stores/votes/vote_rows.h"

namespace vt::catalogue {

using namespace vt::db;
using namespace vt::services;
using namespace vt::core;

namespace {

// The URL in the helpers is a fixed placeholder, even when a dislike handler is called. The target
// comes from the route parameters, so those are what a new helper has to fill in.
class Votes : public test::ItemDatabaseTest {
 protected:
  http::Response itemVote(Handler handler, const test::Visitor& who, int64_t itemID) {
    return call(handler, request(who, "POST", "/api/item/x/like", {{"id", std::to_string(itemID)}}));
  }
  http::Response softVote(Handler handler, const test::Visitor& who, int64_t itemID) {
    return call(handler, request(who, "POST", "/api/soft/x/like", {{"ref", ref(itemID)}}));
  }
  http::Response commentVote(Handler handler, const test::Visitor& who, int64_t itemID, int64_t commentID) {
    return call(handler, request(who, "POST", "/api/soft/x/comment/y/like",
                                 {{"ref", ref(itemID)}, {"comment_id", std::to_string(commentID)}}));
  }
  // Seeds a comment of user 1 straight into the table, so a test chooses its status and starting
  // score itself. A failed insert is recorded and yields id 0; ASSERT_TRUE would not compile in a
  // function that returns a value.
  int64_t addComment(int64_t itemID, int64_t status, int64_t score) {
    auto id = db->InsertPrepared(
        "INSERT INTO vt_item_comments (item_id, user_id, content, status, behavior_score, created_at, updated_at) "
        "VALUES (?, 1, 'c', ?, ?, 1, 1)",
        {itemID, status, score});
    EXPECT_TRUE(id);
    return id.value_or(0);
  }
  int64_t score(int64_t commentID) {
    return count("SELECT behavior_score FROM vt_item_comments WHERE id = ?", {commentID});
  }
};

// The member comes back as text, which is why numbers and booleans are compared with strings such
// as "1" and "true".
std::string reply(const http::Response& res, std::string_view member) { return test::jsonMember(res.body, member); }

// Three requests by one voter on item 2 take likes and dislikes from 1 and 0 over 0 and 1 to 0 and
// 0.
TEST_F(Votes, UserLikeTogglesAndSwitchesWithCounts) {
  test::Visitor user = signIn("voter");
  auto r = itemVote(HandleAPIItemLike, user, 2);
  ASSERT_EQ(r.status, 200) << r.body;
  EXPECT_EQ(reply(r, "data.liked"), "true");
  EXPECT_EQ(reply(r, "data.like_count"), "1");
  EXPECT_EQ(reply(r, "data.item_id"), "2");
  EXPECT_TRUE(r.headers.values("Set-Cookie").empty()) << "a signed-in voter gets no guest key";

  r = itemVote(HandleAPIItemDislike, user, 2);  // switch: like withdrawn, dislike counted
  EXPECT_EQ(reply(r, "data.liked"), "false");
  EXPECT_EQ(reply(r, "data.disliked"), "true");
  EXPECT_EQ(reply(r, "data.like_count"), "0");
  EXPECT_EQ(reply(r, "data.dislike_count"), "1");
  // A counter of 0 does not prove that the row is gone, and a like row left behind would turn the
  // voter's next like into a withdrawal.
  EXPECT_EQ(count("SELECT COUNT(*) FROM vt_item_likes WHERE user_id = ?", {user.id}), 0);

  r = itemVote(HandleAPIItemDislike, user, 2);  // the same again withdraws it
  EXPECT_EQ(reply(r, "data.disliked"), "false");
  EXPECT_EQ(reply(r, "data.dislike_count"), "0");
  EXPECT_EQ(count("SELECT COUNT(*) FROM vt_item_dislikes"), 0);
}

// The browse list's cards are kept between requests, yet a vote through this process shows in
// the next one.
TEST_F(Votes, AVoteShowsInTheKeptBrowseListAtOnce) {
  // Builds the whole browse page and reads the like count off the item's card. An item that is not
  // on the page gives -1, so that it can't be mistaken for one without likes.
  auto likesOf = [&](int64_t itemID) {
    LocaleBinding bound("en");
    const http::Request req = test::getRequest("/source");
    Map page = browsePageData(req, browsePageView(req, *db, GetConfig().get()).value(), "browse", Map{});
    for (const Value& card : page["Data"]["Items"].asList()) {
      if (card["ID"].asInt() == itemID) return card["LikeCount"].asInt();
    }
    return int64_t{-1};
  };
  test::Visitor user = signIn("kept-list-voter");
  // This first build also puts the cards in place before the vote; without it the later reads
  // could pass on a list built fresh after the vote.
  const int64_t before = likesOf(2);
  ASSERT_GE(before, 0) << "item 2 is among the newest";
  ASSERT_EQ(itemVote(HandleAPIItemLike, user, 2).status, 200);
  EXPECT_EQ(likesOf(2), before + 1);
  ASSERT_EQ(itemVote(HandleAPIItemLike, user, 2).status, 200);
  EXPECT_EQ(likesOf(2), before) << "withdrawn";
}

TEST_F(Votes, WithdrawingNeverDrivesACounterBelowZero) {
  test::Visitor user = signIn("floor");
  // The row is inserted behind the handler's back, so like_count stays 0 while the vote exists.
  // The handler then sees a vote to withdraw, and 0 - 1 has to end at 0.
  ASSERT_TRUE(
      db->InsertPrepared("INSERT INTO vt_item_likes (user_id, item_id, created_at) VALUES (?, 3, 1)", {user.id}));
  auto r = itemVote(HandleAPIItemLike, user, 3);  // like_count is 0 although a like row exists
  EXPECT_EQ(reply(r, "data.liked"), "false");
  EXPECT_EQ(reply(r, "data.like_count"), "0");
}

// The lengths sit on both sides of the limits: 0, 15 and 65 characters lead to a new key, while 16
// and 64 are still accepted as sent.
TEST_F(Votes, GuestKeyCookieIsMadeOnlyWhenMissingOrUnusable) {
  struct Case {
    std::string cookie;
    bool newKey;
  } cases[] = {
      {"", true},
      {std::string(15, 'a'), true},
      {std::string(65, 'b'), true},
      {std::string(16, 'c'), false},
      {std::string(64, 'd'), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.cookie.size());
    // Each case expects to cast a first like. Guest likes count once per address and day, so a row
    // left by the previous case could get the next key refused.
    ASSERT_TRUE(db->UpdatePrepared("DELETE FROM vt_item_like_guests"));
    ASSERT_TRUE(db->UpdatePrepared("UPDATE vt_items SET like_count = 0 WHERE id = 2"));
    auto r = softVote(HandleAPISoftItemLike, guest(c.cookie), 2);
    ASSERT_EQ(r.status, 200) << r.body;
    EXPECT_EQ(reply(r, "data.liked"), "true");
    auto cookies = test::setCookies(r);
    EXPECT_EQ(cookies.contains("vt_vote_vid"), c.newKey);
    // Whichever key is in force, new or sent, must be the one stored with the vote; otherwise the
    // guest could not withdraw it later.
    std::string key = c.newKey ? cookies["vt_vote_vid"].value : c.cookie;
    if (c.newKey) {
      EXPECT_EQ(key.size(), 64u);
      EXPECT_EQ(key.find_first_not_of("0123456789abcdef"), std::string::npos);
      const auto& attrs = cookies["vt_vote_vid"];
      // One year in seconds: 365 * 86400.
      EXPECT_EQ(attrs.attributes.at("Max-Age"), "31536000");
      EXPECT_EQ(attrs.attributes.at("Path"), "/");
      EXPECT_TRUE(attrs.has("HttpOnly"));
      EXPECT_FALSE(attrs.has("Secure"));
    }
    EXPECT_EQ(count("SELECT COUNT(*) FROM vt_item_like_guests WHERE anon_key = ? AND item_id = 2", {key}), 1);
  }
}

// A fresh guest key per request must not add likes: one address counts once a day per target,
// while the key that voted may still withdraw and vote again.
TEST_F(Votes, GuestVotesCountOncePerAddress) {
  auto vote = [&](Handler handler, const std::string& key, const std::string& address) {
    http::Request req = request(guest(key), "POST", "/api/item/x/like", {{"id", "2"}});
    req.remoteAddr = address;
    return call(handler, std::move(req)).status;
  };
  const std::string first(32, 'a'), second(32, 'b'), third(32, 'c');
  EXPECT_EQ(vote(HandleAPIItemLike, first, "198.51.100.7:1"), 200);
  EXPECT_EQ(vote(HandleAPIItemLike, second, "198.51.100.7:2"), 429);
  EXPECT_EQ(vote(HandleAPIItemLike, third, "203.0.113.9:1"), 200);
  // First and third are counted and second was refused, hence 2. The withdrawal below takes it to
  // 1 and the repeated vote back to 2.
  EXPECT_EQ(count("SELECT like_count FROM vt_items WHERE id = 2"), 2);
  EXPECT_EQ(vote(HandleAPIItemLike, first, "198.51.100.7:1"), 200) << "withdrawn";
  EXPECT_EQ(vote(HandleAPIItemLike, first, "198.51.100.7:1"), 200) << "cast again";
  EXPECT_EQ(vote(HandleAPIItemDislike, second, "198.51.100.7:2"), 200) << "the other kind is its own vote";
  EXPECT_EQ(count("SELECT like_count FROM vt_items WHERE id = 2"), 2);
  // The row is the one of the first key: the refused vote stored nothing, and withdrawing before
  // voting again leaves no duplicate.
  EXPECT_EQ(count("SELECT COUNT(*) FROM vt_item_like_guests WHERE item_id = 2 AND ip = '198.51.100.7'"), 1);
}

TEST_F(Votes, GuestAndUserOnOneBrowserAreSeparateVoters) {
  const std::string key(32, 'e');
  test::Visitor user = signIn("both");
  // The signed-in visitor also sends the guest's key. The account has to win, or this like would
  // withdraw the guest's instead of raising the count to 2.
  user.cookies["vt_vote_vid"] = key;
  ASSERT_EQ(itemVote(HandleAPIItemLike, guest(key), 5).status, 200);
  auto r = itemVote(HandleAPIItemLike, user, 5);
  EXPECT_EQ(reply(r, "data.like_count"), "2");
  // The voter is a pair of user id and guest key: id 0 with a key looks up the guest, an id with
  // an empty key looks up the account.
  EXPECT_EQ(stores::readVoteFlags(*db, stores::VoteTarget::Item, {0, key}, 5).value().liked, true);
  EXPECT_EQ(stores::readVoteFlags(*db, stores::VoteTarget::Item, {user.id, ""}, 5).value().liked, true);
  EXPECT_FALSE(stores::readVoteFlags(*db, stores::VoteTarget::Item, {0, "   "}, 5).value().liked)
      << "a blank key holds no vote";
}

// Malformed ids give 400, and so does a plain "2" where the soft route expects an encoded ref.
// Item 4 exists but is not published, and it answers just like the unknown 999.
TEST_F(Votes, RefusalsOfItemVotes) {
  struct Case {
    Handler handler;
    std::string method;
    std::vector<std::pair<std::string, std::string>> path;
    int status;
    std::string message;
  } cases[] = {
      {HandleAPIItemLike, "POST", {{"id", "abc"}}, 400, text("error_invalid_request")},
      {HandleAPIItemDislike, "POST", {{"id", "0"}}, 400, text("error_invalid_request")},
      {HandleAPISoftItemLike, "POST", {{"ref", "2"}}, 400, text("error_invalid_request")},
      {HandleAPIItemLike, "POST", {{"id", "4"}}, 404, text("item_not_found")},
      {HandleAPIItemDislike, "POST", {{"id", "999"}}, 404, text("item_not_found")},
  };
  for (const Case& c : cases) {
    auto r = call(c.handler, request(guest(), c.method, "/api/item/x/like", c.path));
    EXPECT_EQ(r.status, c.status) << c.method << " " << c.path[0].second;
    EXPECT_EQ(reply(r, "message"), c.message);
    EXPECT_EQ(reply(r, "success"), "false");
  }
  EXPECT_EQ(count("SELECT COUNT(*) FROM vt_item_like_guests"), 0);
}

// A like is worth +1 and a dislike -1, so the score runs 0, -1, 1, 0 and, with the guest's like,
// 1.
TEST_F(Votes, CommentVotesMoveTheScore) {
  test::Visitor user = signIn("commenter");
  int64_t comment = addComment(2, 1, 0);
  auto r = commentVote(HandleAPISoftCommentDislike, user, 2, comment);
  ASSERT_EQ(r.status, 200) << r.body;
  EXPECT_EQ(score(comment), -1);
  // The stored score goes negative but the displayed one stops at 0, so the two are checked
  // separately.
  EXPECT_EQ(reply(r, "data.behavior_display"), "0");
  EXPECT_EQ(reply(r, "data.disliked"), "true");

  r = commentVote(HandleAPISoftCommentLike, user, 2, comment);  // dislike to like: +2
  EXPECT_EQ(score(comment), 1);
  EXPECT_EQ(reply(r, "data.liked"), "true");
  EXPECT_EQ(reply(r, "data.disliked"), "false");
  EXPECT_EQ(reply(r, "data.behavior_display"), "1");

  r = commentVote(HandleAPISoftCommentLike, user, 2, comment);  // withdrawn
  EXPECT_EQ(score(comment), 0);
  EXPECT_EQ(reply(r, "data.liked"), "false");

  auto g = commentVote(HandleAPISoftCommentLike, guest(std::string(20, 'g')), 2, comment);
  EXPECT_EQ(reply(g, "data.liked"), "true");
  EXPECT_TRUE(
      stores::readVoteFlags(*db, stores::VoteTarget::ItemComment, {0, std::string(20, 'g')}, comment).value().liked);
  EXPECT_EQ(score(comment), 1);
}

// Each comment breaks one condition only: status 2, status 3, belonging to item 3, and sitting on
// the unpublished item 4. A comment that broke two would not show which check refused it.
TEST_F(Votes, CommentVotesNeedAVisibleCommentOfThatPublishedItem) {
  int64_t pending = addComment(2, 2, 0);
  int64_t hidden = addComment(2, 3, 0);
  int64_t other = addComment(3, 1, 0);
  int64_t onPendingItem = addComment(4, 1, 0);
  // The pair holds the item named in the ref and the comment id. Spelling out std::pair once fixes
  // the element type for the bare braces after it.
  for (auto [item, comment] : {std::pair{2, pending}, {2, hidden}, {2, other}, {4, onPendingItem}}) {
    auto r = commentVote(HandleAPISoftCommentLike, guest(std::string(20, 'h')), item, comment);
    EXPECT_EQ(r.status, 404) << comment;
    EXPECT_EQ(reply(r, "message"), text("comment_not_found"));
  }
  // An id that is no number is a bad request, not a comment that could not be found.
  auto bad = call(HandleAPISoftCommentLike, request(guest(), "POST", "/x", {{"ref", ref(2)}, {"comment_id", "abc"}}));
  EXPECT_EQ(bad.status, 400);
  EXPECT_EQ(count("SELECT COUNT(*) FROM vt_comment_like_guests"), 0);
}

}  // namespace
}  // namespace vt::catalogue
