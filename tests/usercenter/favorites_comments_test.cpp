// The member's favourites and comments: the lists with their pager, the batch removal of
// favourites and the deletion of a comment with its votes.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "usercenter/user_comments.h"
#include "usercenter/user_favorites.h"
#include "usercenter_fixture.h"

namespace vt::usercenter {
namespace {

using ::testing::HasSubstr;

// Adds JSON posting and ready-made comment rows to the signed-in member fixture. The tests write
// their rows straight to the tables, call a handler and then check both its answer and what is
// left in the database.
class UserLists : public test::UserCenterTest {
 protected:
  http::Response postJSON(Handler handler, const test::Member& who, const std::string& path, const std::string& body) {
    return call(handler, as(who, "POST", path, body, "application/json"));
  }
  // Inserts the row directly, so the test picks the creation time and with it the place in the
  // list. A failed insert is recorded with EXPECT and gives id 0, because ASSERT cannot be used in
  // a function that returns a value.
  int64_t comment(int64_t itemID, int64_t userID, const std::string& content, int64_t createdAt) {
    auto id = db->InsertPrepared(
        "INSERT INTO vt_item_comments (item_id, user_id, content, status, created_at) VALUES (?, ?, ?, 1, ?)",
        {itemID, userID, content, createdAt});
    EXPECT_TRUE(id) << id.error().message;
    return id.value_or(0);
  }
};

TEST_F(UserLists, FavouritesListOnlyExistingItems) {
  test::Member alice = member("alice");
  const int64_t live = addItem(alice.id, "Live one", 2);
  const int64_t hidden = addItem(alice.id, "Hidden one", 4);
  // Three favourites: an item with status 2, one with status 4, and an id for which no item row
  // exists. The int64_t{...} keeps the braced list to one type, which the range-for needs to
  // deduce it.
  for (int64_t item : {live, hidden, int64_t{987654}}) {
    ASSERT_TRUE(db->UpdatePrepared("INSERT INTO vt_item_favorites (user_id, item_id, created_at) VALUES (?, ?, ?)",
                                   {alice.id, item, now()}));
  }
  http::Response page = call(HandleUserFavorites, as(alice, "GET", "/user/favorites"));
  ASSERT_EQ(page.status, 200);
  // Status 4 does not take the row out of the list. The hidden item is shown by its title with the
  // unavailable text beside it, so the count is 2 of 3.
  EXPECT_EQ(occurrences(page.body, "<tr data-item-id="), 2) << "a favourite of a deleted item is not listed";
  EXPECT_THAT(page.body, HasSubstr("Hidden one"));
  EXPECT_THAT(page.body, HasSubstr(text("user_favorites_unavailable")));
  // Two listed rows fit on one page, so page 4 is sent back to page 1 rather than shown empty.
  EXPECT_EQ(call(HandleUserFavorites, as(alice, "GET", "/user/favorites?page=4")).headers.get("Location"),
            "/user/favorites?page=1");
}

TEST_F(UserLists, BatchRemovalTakesPositiveDistinctIdsUpToTwoHundred) {
  test::Member alice = member("alice");
  test::Member bob = member("bob");
  // Each statement adds the item for both members, which gives them three favourites apiece. Bob's
  // rows are there to show that the removal is bound to the caller.
  for (int64_t item : {5, 6, 7}) {
    ASSERT_TRUE(db->UpdatePrepared("INSERT INTO vt_item_favorites (user_id, item_id) VALUES (?, ?), (?, ?)",
                                   {alice.id, item, bob.id, item}));
  }
  // From [0, 5, 5, -1, 7] the handler drops 0 and -1 and takes 5 once, leaving 5 and 7. That is
  // the 2 in the reply, and Alice keeps only item 6.
  http::Response removed =
      postJSON(HandleAPIUserFavoritesRemove, alice, "/api/user/favorites/remove", R"({"item_ids": [0, 5, 5, -1, 7]})");
  EXPECT_EQ(removed.status, 200);
  EXPECT_EQ(removed.body, "{\"data\":{\"removed\":2},\"success\":true}\n");
  EXPECT_EQ(count("SELECT COUNT(*) FROM vt_item_favorites WHERE user_id = ?", {alice.id}), 1);
  EXPECT_EQ(count("SELECT COUNT(*) FROM vt_item_favorites WHERE user_id = ?", {bob.id}), 3);
  // An id that is not among her favourites is answered with a count of zero.
  EXPECT_THAT(postJSON(HandleAPIUserFavoritesRemove, alice, "/api/user/favorites/remove", R"({"item_ids": [99]})").body,
              HasSubstr(R"("removed":0)"));

  // Bodies refused as a whole: no JSON, a string where the list belongs, a fractional id, and an
  // overlong run of spaces. Unlike 0 or -1 above, a wrong type is not skipped.
  struct Case {
    std::string body;
    int status;
  } refused[] = {{"not json", 400},
                 {R"({"item_ids": "5"})", 400},
                 {R"({"item_ids": [1.5]})", 400},
                 {std::string(65537, ' '), 400}};
  for (const Case& c : refused) {
    // The trace is cut to 20 characters because the last body is 65537 bytes long.
    SCOPED_TRACE(c.body.substr(0, 20));
    EXPECT_EQ(postJSON(HandleAPIUserFavoritesRemove, alice, "/api/user/favorites/remove", c.body).status, c.status);
  }
  // A longer list: the first 200 distinct ids are taken, the rest is left alone.
  std::string values;
  // Each id is written twice, so 250 distinct ids make 500 entries. If the limit counted entries
  // before duplicates were dropped, the first 200 would hold just 100 ids and the reply would say
  // 100.
  std::string many = R"({"item_ids": [)";
  for (int64_t id = 1001; id <= 1250; ++id) {
    values += (id > 1001 ? ", (" : "(") + std::to_string(alice.id) + ", " + std::to_string(id) + ")";
    many += (id > 1001 ? ", " : "") + std::to_string(id) + ", " + std::to_string(id);
  }
  many += "]}";
  // All 250 rows go in with one statement. The values are numbers made by the loop above, so they
  // are joined into the text instead of being bound.
  ASSERT_TRUE(db->UpdatePrepared("INSERT INTO vt_item_favorites (user_id, item_id) VALUES " + values));
  EXPECT_THAT(postJSON(HandleAPIUserFavoritesRemove, alice, "/api/user/favorites/remove", many).body,
              HasSubstr(R"("removed":200)"));
  // Ids 1001 to 1200 are the 200 that were taken, so 1201 to 1250 remain. This also shows that the
  // ids are taken in the order in which they were sent.
  EXPECT_EQ(count("SELECT COUNT(*) FROM vt_item_favorites WHERE user_id = ? AND item_id > 1200", {alice.id}), 50);
}

TEST_F(UserLists, CommentsPageAndPager) {
  test::Member alice = member("alice");
  const int64_t item = addItem(alice.id, "Commented", 2);
  // Alice gets 23 comments with rising times 1000 to 1022. The last and newest, number 22, points
  // at item 424242, which has no row.
  for (int i = 0; i < 23; ++i)
    comment(i < 22 ? item : 424242, alice.id, "Comment number " + std::to_string(i), 1000 + i);
  // Newer than all of Alice's and on the same item. If it leaked into her list, page 3 would hold
  // 4 rows instead of 3.
  comment(item, member("bob").id, "Bob's words", 5000);

  // 23 comments at 10 a page make pages of 10, 10 and 3, so page 9 is redirected to page 3.
  http::Response past = call(HandleUserComments, as(alice, "GET", "/user/comments?page=9"));
  EXPECT_EQ(past.status, 302);
  EXPECT_EQ(past.headers.get("Location"), "/user/comments?page=3");
  http::Response last = call(HandleUserComments, as(alice, "GET", "/user/comments?page=3"));
  EXPECT_EQ(occurrences(last.body, "<tr data-comment-id="), 3);
  // A negative page is read as page 1 and answered at once. Newest first, it holds numbers 22 down
  // to 13, so the comment whose item is gone has to be on it.
  http::Response first = call(HandleUserComments, as(alice, "GET", "/user/comments?page=-1"));
  EXPECT_EQ(occurrences(first.body, "<tr data-comment-id="), 10);
  EXPECT_THAT(first.body, HasSubstr("Comment number 22"));
  EXPECT_THAT(first.body, HasSubstr(text("user_comments_item_gone"))) << "a comment on a deleted item stays listed";

  test::Member carol = member("carol");
  // With no rows there is no last page to redirect to, so the requested page number does not
  // matter.
  http::Response none = call(HandleUserComments, as(carol, "GET", "/user/comments?page=5"));
  EXPECT_EQ(none.status, 200) << "without comments any page shows the empty list";
  EXPECT_THAT(none.body, HasSubstr(text("user_comments_empty")));
}

TEST_F(UserLists, DeletingACommentTakesItsVotesAndOnlyTheAuthorsOwn) {
  test::Member alice = member("alice");
  test::Member bob = member("bob");
  const int64_t item = addItem(alice.id, "Commented", 2);
  const int64_t mine = comment(item, alice.id, "mine", 1);
  const int64_t bobs = comment(item, bob.id, "bob's", 2);
  // One vote by a member and one by a guest, kept in different tables. Both hang on Alice's
  // comment.
  for (const char* sql : {"INSERT INTO vt_comment_likes (user_id, comment_id) VALUES (9, ?)",
                          "INSERT INTO vt_comment_dislike_guests (anon_key, comment_id) VALUES ('g', ?)"}) {
    ASSERT_TRUE(db->UpdatePrepared(sql, {mine}));
  }
  auto del = [&](const test::Member& who, const std::string& body) {
    return postJSON(HandleAPIUserCommentDelete, who, "/api/user/comments/delete", body);
  };
  // A zero id, an id sent as a string and a cut-off JSON object are all refused as bad input,
  // before the question of who wrote the comment comes up.
  for (const std::string& body :
       {std::string(R"({"comment_id": 0})"), std::string(R"({"comment_id": "7"})"), std::string("{")}) {
    EXPECT_EQ(del(alice, body).status, 400) << body.substr(0, 30);
  }
  // Bob's comment exists, yet Alice gets the same 404 as for the unknown id 987654 below.
  http::Response foreign = del(alice, "{\"comment_id\": " + std::to_string(bobs) + "}");
  EXPECT_EQ(foreign.status, 404);
  EXPECT_THAT(foreign.body, HasSubstr(text("user_comments_not_found")));
  EXPECT_EQ(del(alice, R"({"comment_id": 987654})").status, 404);

  // Taking one of the vote tables away makes the deletion fail. The table is put back before the
  // answer is checked, because the successful deletion further down needs it.
  ASSERT_TRUE(db->UpdatePrepared("RENAME TABLE vt_comment_like_guests TO vt_comment_like_guests_away"));
  http::Response missing = del(alice, "{\"comment_id\": " + std::to_string(mine) + "}");
  ASSERT_TRUE(db->UpdatePrepared("RENAME TABLE vt_comment_like_guests_away TO vt_comment_like_guests"));
  EXPECT_EQ(missing.status, 500);
  EXPECT_THAT(missing.body, HasSubstr(text("feature_db_missing_hint")));
  EXPECT_EQ(count("SELECT COUNT(*) FROM vt_item_comments WHERE id = ?", {mine}), 1) << "the comment stays";

  http::Response ok = del(alice, "{\"comment_id\": " + std::to_string(mine) + "}");
  EXPECT_EQ(ok.status, 200);
  EXPECT_EQ(ok.body, "{\"data\":{\"ok\":true},\"success\":true}\n");
  // Both ids are asked for and one row is found: Alice's comment is gone and Bob's is still there.
  EXPECT_EQ(count("SELECT COUNT(*) FROM vt_item_comments WHERE id IN (?, ?)", {mine, bobs}), 1);
  EXPECT_EQ(count("SELECT COUNT(*) FROM vt_comment_dislike_guests WHERE comment_id = ?", {mine}), 0);
}

}  // namespace
}  // namespace vt::usercenter
