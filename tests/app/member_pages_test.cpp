// Item and article pages members share, over real connections with the site's request layers: a
// page rendered once (by whichever member comes first) shows each member their own name, votes,
// favourite and follow and nothing of another's; it runs no statement once kept; a member's write
// shows on their next page and the figures it changes on everyone's.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>

#include "admin/admin_fixture.h"
#include "app/started_site.h"
#include "catalogue/item_test_support.h"
#include "core/refs/public_ref.h"
#include "platform/mysql/connection.h"

namespace vt {

namespace {

constexpr int64_t kSharedItemID = 7201;
constexpr int64_t kOwnerID = 2;
constexpr int64_t kAlice = 31, kBob = 32;

class MemberPages : public test::AdminTest {
 protected:
  void SetUp() override {
    test::AdminTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    for (const char* sql :
         {"DELETE FROM vt_item_likes", "DELETE FROM vt_item_dislikes", "DELETE FROM vt_item_favorites",
          "DELETE FROM vt_comment_likes", "DELETE FROM vt_comment_dislikes", "DELETE FROM vt_user_follows",
          "DELETE FROM vt_item_comments", "DELETE FROM vt_articles", "DELETE FROM vt_article_comments",
          "DELETE FROM vt_article_likes", "DELETE FROM vt_article_dislikes", "DELETE FROM vt_article_favorites",
          "DELETE FROM vt_article_comment_likes", "DELETE FROM vt_article_comment_dislikes"}) {
      exec(sql);
    }
    addUser(kAlice, "alice", 0);
    addUser(kBob, "bob", 0);
    exec(
        "INSERT INTO vt_items (id, user_id, item_type, title, intro, status) VALUES (?, ?, 1, 'Shared item', "
        "'intro', 2)",
        {kSharedItemID, kOwnerID});
    for (int64_t c : {1, 2}) {
      exec(
          "INSERT INTO vt_item_comments (id, item_id, user_id, content, status, created_at, updated_at) VALUES "
          "(?, ?, ?, ?, 1, ?, ?)",
          {7300 + c, kSharedItemID, kOwnerID, "Item comment " + std::to_string(c), 1000 + c, 1000 + c});
    }
    auto article = db->InsertPrepared(
        "INSERT INTO vt_articles (user_id, title, content_format, content_raw, status, published_at, created_at, "
        "updated_at) VALUES (?, 'Shared article', 2, 'Some words', 2, 1, 1, 1)",
        {kOwnerID});
    ASSERT_TRUE(article) << article.error().message;
    articleID_ = *article;
    for (int64_t c : {1, 2}) {
      exec(
          "INSERT INTO vt_article_comments (id, article_id, user_id, content, status, created_at, updated_at) "
          "VALUES (?, ?, ?, ?, 1, ?, ?)",
          {7400 + c, articleID_, kOwnerID, "Article comment " + std::to_string(c), 1000 + c, 1000 + c});
    }
    Status started = server_.start();
    ASSERT_TRUE(started) << started.error().message;
  }

  std::string itemPage() const { return "/item/" + std::to_string(kSharedItemID); }
  std::string articlePage() const { return "/article/" + core::EncodePublicArticleRef(articleID_).value_or("?"); }
  std::string get(int64_t member, const std::string& target) {
    net::IncomingReply reply = server_.send(member, member == kAlice ? "alice" : "bob", "GET", target);
    EXPECT_EQ(reply.status, 200) << target;
    return reply.body;
  }
  // The fewest statements of a few alike requests, by this process's counter (the site runs in it;
  // the database server's own counter also counts the test binaries running beside this one).
  int64_t fewestStatements(int64_t member, const std::string& target) {
    int64_t fewest = INT64_MAX;
    for (int i = 0; i < 10 && fewest > 0; ++i) {
      const uint64_t before = mysql::statementsSent();
      get(member, target);
      fewest = std::min(fewest, static_cast<int64_t>(mysql::statementsSent() - before));
    }
    return fewest;
  }
  static bool has(const std::string& page, const std::string& part) { return page.find(part) != std::string::npos; }

  int64_t articleID_ = 0;
  test::StartedSite server_;
};

TEST_F(MemberPages, EachMemberSeesTheirOwnPartsOfTheSharedPage) {
  // Alice's marks: on the item, its second comment and its author; on the article and its first comment.
  exec("INSERT INTO vt_item_likes (user_id, item_id, created_at) VALUES (?, ?, 1)", {kAlice, kSharedItemID});
  exec("INSERT INTO vt_item_favorites (user_id, item_id, created_at) VALUES (?, ?, 1)", {kAlice, kSharedItemID});
  exec("INSERT INTO vt_user_follows (follower_id, followee_id, created_at) VALUES (?, ?, 1)", {kAlice, kOwnerID});
  exec("INSERT INTO vt_comment_likes (user_id, comment_id, created_at) VALUES (?, 7302, 1)", {kAlice});
  exec("INSERT INTO vt_article_dislikes (user_id, article_id, created_at) VALUES (?, ?, 1)", {kAlice, articleID_});
  exec("INSERT INTO vt_article_favorites (user_id, article_id, created_at) VALUES (?, ?, 1)", {kAlice, articleID_});
  exec("INSERT INTO vt_article_comment_likes (user_id, comment_id, created_at) VALUES (?, 7401, 1)", {kAlice});

  struct Mark {
    const char* what;
    std::string page;
    std::string alice, bob;  // the text each member's page shows
  } marks[] = {
      {"the name in the header", itemPage(), "<span class=\"user-name\">alice</span>",
       "<span class=\"user-name\">bob</span>"},
      {"the item's like", itemPage(), "data-vote=\"like\" aria-pressed=\"true\"",
       "data-vote=\"like\" aria-pressed=\"false\""},
      {"the item's favourite", itemPage(), "data-fav aria-pressed=\"true\"", "data-fav aria-pressed=\"false\""},
      {"the author's follow", itemPage(), "data-following=\"1\"", "data-following=\"0\""},
      {"the article's dislike", articlePage(), "data-vote=\"dislike\" aria-pressed=\"true\"",
       "data-vote=\"dislike\" aria-pressed=\"false\""},
      {"the article's favourite", articlePage(), "data-fav aria-pressed=\"true\"", "data-fav aria-pressed=\"false\""},
      {"the name on the article page", articlePage(), "<span class=\"user-name\">alice</span>",
       "<span class=\"user-name\">bob</span>"},
  };
  // Bob renders each page first, then Alice is served the same page: nothing of Bob's may stay in
  // it, and the other way round.
  for (int64_t first : {kBob, kAlice}) {
    SCOPED_TRACE(first == kAlice ? "alice first" : "bob first");
    exec("UPDATE vt_items SET title = ? WHERE id = ?",
         {first == kAlice ? "Shared item" : "Shared item.", kSharedItemID});
    exec("UPDATE vt_articles SET title = ? WHERE id = ?",
         {first == kAlice ? "Shared article" : "Shared article.", articleID_});
    for (const std::string& page : {itemPage(), articlePage()}) get(first, page);
    for (const Mark& mark : marks) {
      SCOPED_TRACE(mark.what);
      const std::string alice = get(kAlice, mark.page), bob = get(kBob, mark.page);
      EXPECT_TRUE(has(alice, mark.alice));
      EXPECT_TRUE(has(bob, mark.bob));
      if (mark.alice != mark.bob) {
        EXPECT_FALSE(has(alice, mark.bob));
        EXPECT_FALSE(has(bob, mark.alice));
      }
    }
    // A comment's vote buttons are pressed for the member who voted alone.
    const std::string aliceItem = get(kAlice, itemPage()), bobItem = get(kBob, itemPage());
    const auto commentLiked = [](const std::string& page, int64_t id) {
      const std::string pressed = "data-comment-vote=\"like\" aria-pressed=\"";
      const std::size_t at = page.find(pressed, page.find("data-comment-id=\"" + std::to_string(id) + "\""));
      return at == std::string::npos
                 ? std::string("?")
                 : page.substr(at + pressed.size(), page.find('"', at + pressed.size()) - at - pressed.size());
    };
    EXPECT_EQ(commentLiked(aliceItem, 7302), "true");
    EXPECT_EQ(commentLiked(aliceItem, 7301), "false");
    EXPECT_EQ(commentLiked(bobItem, 7302), "false");
  }
}

TEST_F(MemberPages, AKeptPageRunsNoStatementAndFollowsWrites) {
  for (const std::string& page : {itemPage(), articlePage()}) {
    SCOPED_TRACE(page);
    get(kAlice, page);
    EXPECT_EQ(fewestStatements(kAlice, page), 0);
  }
  // Bob's like through the site: his next page shows it pressed and counted, Alice's counted alone.
  net::IncomingReply like = server_.send(kBob, "bob", "POST", "/api/item/" + std::to_string(kSharedItemID) + "/like");
  ASSERT_EQ(like.status, 200) << like.body;
  const std::string bob = get(kBob, itemPage()), alice = get(kAlice, itemPage());
  EXPECT_TRUE(has(bob, "data-vote=\"like\" aria-pressed=\"true\""));
  EXPECT_TRUE(has(alice, "data-vote=\"like\" aria-pressed=\"false\""));
  for (const std::string& page : {bob, alice}) EXPECT_TRUE(has(page, "data-count=\"like\">1<"));
  // A comment hidden through the process's database handle leaves everyone's next page.
  exec("UPDATE vt_article_comments SET status = 3 WHERE id = 7402");
  EXPECT_FALSE(has(get(kAlice, articlePage()), "Article comment 2"));
  EXPECT_TRUE(has(get(kAlice, articlePage()), "Article comment 1"));
}

// A follow or an unfollow is the session's confirmation and one statement, whatever it finds: the
// confirmation reads along whether the member named exists, so an unfollow that removes nothing
// needs no read of its own to tell "not followed" from "no such member", and one of no member
// needs no write.
TEST_F(MemberPages, AFollowIsTheSessionsConfirmationAndOneStatement) {
  constexpr int64_t kNobody = 987654;
  struct Case {
    const char* what;
    bool followedBefore;
    int64_t target;
    bool follow;
    int status;
    const char* following;  // in the reply
    int64_t statements;
  } cases[] = {
      {"a follow", false, kBob, true, 200, "true", 2},
      {"a follow already there", true, kBob, true, 200, "true", 2},
      {"an unfollow", true, kBob, false, 200, "false", 2},
      {"an unfollow of a member not followed", false, kBob, false, 200, "false", 2},
      {"a follow of no member", false, kNobody, true, 404, "<none>", 1},
      {"an unfollow of no member", false, kNobody, false, 404, "<none>", 1},
  };
  get(kAlice, itemPage());  // the session kept, as on every request after a member's first
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    int64_t fewest = INT64_MAX;
    for (int i = 0; i < 3; ++i) {
      exec("DELETE FROM vt_user_follows WHERE follower_id = ?", {kAlice});
      if (c.followedBefore) {
        exec("INSERT INTO vt_user_follows (follower_id, followee_id, created_at) VALUES (?, ?, 1)", {kAlice, kBob});
      }
      const uint64_t before = mysql::statementsSent();
      net::IncomingReply reply = server_.send(
          kAlice, "alice", "POST", "/api/user/follow",
          R"({"user_id": )" + std::to_string(c.target) + R"(, "follow": )" + (c.follow ? "true" : "false") + "}",
          "application/json");
      fewest = std::min(fewest, static_cast<int64_t>(mysql::statementsSent() - before));
      EXPECT_EQ(reply.status, c.status) << reply.body;
      EXPECT_EQ(test::jsonMember(reply.body, "data.following"), c.following);
      EXPECT_EQ(scalar("SELECT COUNT(*) FROM vt_user_follows WHERE follower_id = ?", {kAlice}),
                c.status == 200 && c.follow ? 1 : 0);
    }
    EXPECT_EQ(fewest, c.statements);
  }
}

}  // namespace

}  // namespace vt
