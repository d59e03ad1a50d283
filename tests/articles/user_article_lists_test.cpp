/*
 * Requests a member's two article lists, their own articles and their favourites, straight from
 * the handlers and searches the returned HTML. Tests put rows into the fixture's database, then
 * call own() or favorites(), whose query argument includes its question mark. Links and redirect
 * addresses are compared as literal strings, so parameter order and HTML escaping are checked too.
 */
#include "articles/user_article_lists.h"

#include <gtest/gtest.h>

#include "article_fixture.h"

namespace vt::articles {

using namespace vt::core;

namespace {

using test::contains;

class UserArticleLists : public test::ArticleDatabaseTest {
 protected:
  http::Response own(const test::Visitor& who, const std::string& query = "") {
    return call(HandleUserArticles, request(who, "GET", "/user/articles" + query));
  }
  // English is bound for this one lookup, so the expected count line does not depend on the locale
  // bound around it.
  static std::string countText(int64_t n) {
    LocaleBinding bound("en");
    return Tf("user_articles_count", n);
  }
  http::Response favorites(const test::Visitor& who, const std::string& query = "") {
    return call(HandleUserArticleFavorites, request(who, "GET", "/user/article-favorites" + query));
  }
};

TEST_F(UserArticleLists, OwnListPagesAndFilters) {
  // MariaDB's sequence table yields 25 articles of status 0. With the status 1 and 2 rows below
  // that makes 27; the status 9 row and the stranger's are not counted.
  ASSERT_TRUE(
      db->UpdatePrepared("INSERT INTO vt_articles (user_id, title, status, created_at, updated_at) "
                         "SELECT ?, CONCAT('Mine ', seq), 0, seq, seq FROM seq_1_to_25",
                         {author.id}));
  addArticle({.title = "Gone a_b", .status = 9});
  addArticle({.title = "Someone else's", .userID = signIn("stranger").id});
  addArticle({.title = "Exact a_b match", .status = 2, .publishedAt = 30});
  addArticle({.title = "Near axb miss", .status = 1, .publishedAt = 31});

  // The 25 matches end on page 3, so page 7 redirects there with both filters kept.
  auto r = own(author, "?page=7&status=0&q=Mine");
  EXPECT_EQ(r.status, 302);
  EXPECT_EQ(r.headers.get("Location"), "/user/articles?page=3&q=Mine&status=0");

  // An unreadable page means the first, and status=abc filters as 0, giving 25. The underscore in
  // q is literal: as an SQL wildcard it would also find axb. The < ends the title, so "Mine 1<"
  // cannot match Mine 10.
  struct Case {
    std::string query;
    std::string total;
    std::vector<std::string> shown, hidden;
  } cases[] = {
      {"", countText(27), {"Near axb miss", "Mine 25"}, {"Gone a_b", "Someone else"}},
      {"?page=abc", countText(27), {"Near axb miss"}, {"Mine 1<"}},
      {"?page=3", countText(27), {"Mine 1<"}, {"Mine 25"}},
      {"?status=9", countText(0), {}, {"Gone a_b"}},
      {"?status=abc", countText(25), {"Mine 25"}, {"Near axb miss"}},
      {"?q=a_b", countText(1), {"Exact a_b match"}, {"Near axb miss", "Gone a_b"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.query);
    r = own(author, c.query);
    ASSERT_EQ(r.status, 200) << r.body;
    EXPECT_TRUE(contains(r.body, c.total));
    for (const auto& t : c.shown) EXPECT_TRUE(contains(r.body, t)) << t;
    for (const auto& t : c.hidden) EXPECT_FALSE(contains(r.body, t)) << t;
  }
  r = own(author, "?status=0");
  EXPECT_TRUE(contains(r.body, "href=\"/user/articles?page=2&amp;status=0\" rel=\"next\""));
}

TEST_F(UserArticleLists, WhatEachStatusAllows) {
  struct Case {
    int64_t status;
    bool edit, remove;
  } cases[] = {{0, true, true}, {1, false, true}, {2, true, false}, {3, true, false}, {4, false, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.status);
    // Emptied each round, so that any edit link or removal field found belongs to this round's
    // article.
    ASSERT_TRUE(db->UpdatePrepared("DELETE FROM vt_articles"));
    int64_t id = addArticle({.title = "Only", .status = c.status});
    auto r = own(author);
    ASSERT_EQ(r.status, 200);
    EXPECT_EQ(contains(r.body, "/user/article/submit?id=" + aref(id)), c.edit);
    EXPECT_EQ(contains(r.body, "name=\"id\" value=\"" + std::to_string(id) + "\""), c.remove);
  }
}

TEST_F(UserArticleLists, FavouritesNewestFirstWithGoneArticlesFlagged) {
  test::Visitor fan = signIn("fan");
  auto r = favorites(fan);
  ASSERT_EQ(r.status, 200);
  EXPECT_TRUE(contains(r.body, text("user_article_favorites_empty")));
  EXPECT_FALSE(contains(r.body, "rel=\"next\""));

  int64_t live = addArticle({.title = "Still here"});
  int64_t gone = addArticle({.title = "Taken offline", .status = 4});
  // Kept later (200 against 100), the offline article must come first.
  ASSERT_TRUE(db->UpdatePrepared(
      "INSERT INTO vt_article_favorites (user_id, article_id, created_at) VALUES (?, ?, 100), (?, ?, 200)",
      {fan.id, live, fan.id, gone}));
  r = favorites(fan);
  ASSERT_EQ(r.status, 200);
  EXPECT_LT(r.body.find("Taken offline"), r.body.find("Still here"));
  EXPECT_TRUE(contains(r.body, "href=\"/article/" + aref(live) + "\""));
  EXPECT_FALSE(contains(r.body, "href=\"/article/" + aref(gone) + "\"")) << "a gone article is not linked";
  EXPECT_TRUE(contains(r.body, text("article_fav_invalid")));

  // No articles are added for these twenty ids, yet they count: 2 + 20 favourites reach page 3.
  ASSERT_TRUE(db->UpdatePrepared(
      "INSERT INTO vt_article_favorites (user_id, article_id, created_at) SELECT ?, 1000 + seq, seq FROM seq_1_to_20",
      {fan.id}));
  r = favorites(fan, "?page=9");
  EXPECT_EQ(r.status, 302);
  EXPECT_EQ(r.headers.get("Location"), "/user/article-favorites?page=3");
}

}  // namespace
}  // namespace vt::articles
