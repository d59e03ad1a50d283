/*
 * Requests the article list page as a guest and searches the returned HTML for cards, result
 * counts, pager texts and links. Each test seeds its own articles, passes the filters in the query
 * string and matches exact fragments of markup, so a change to the template's attributes or
 * spacing can fail these tests without any change in behaviour. Order on the page is checked by
 * comparing the positions of two cards in the body.
 */
#include <gtest/gtest.h>

#include "article_fixture.h"
#include "articles/article_list_page.h"

namespace vt::articles {

using namespace vt::core;

namespace {

using test::contains;

class ArticleList : public test::ArticleDatabaseTest {
 protected:
  http::Response list(const std::string& target, std::string method = "GET") {
    return call(HandleArticleBrowse, request(guest(), std::move(method), target));
  }
  // A title as a card of the list shows it (the sidebars show titles too).
  static std::string card(const std::string& title) { return ">" + title + "</a></h3>"; }
  // Binds the locale itself because call() binds one only while it runs; both use "en", so this
  // text matches the page's.
  static std::string countText(int64_t n) {
    LocaleBinding bound("en");
    return Tf("article_result_count", n);
  }
};

TEST_F(ArticleList, FiltersTabsAndSearch) {
  // The recommended article is the oldest of the three listed, so if it comes first, that is due
  // to its flag and not its date.
  int64_t rec = addArticle({.title = "Recommended old", .recommend = 1, .publishedAt = 10});
  int64_t fresh = addArticle({.title = "Fresh news", .summary = "costs 50% less", .publishedAt = 50});
  // Differs from the summary above by lacking the percent sign. The search for 50% has to take the
  // sign literally; as an SQL wildcard it would match this title too.
  int64_t near = addArticle({.title = "Costs 50 percent", .publishedAt = 40});
  addArticle({.title = "Draft never listed", .status = 0});
  addArticle({.title = "Offline never listed", .status = 4});
  // The fixture stores the tag's key in lower case, and the filter ignores case, so ?tag=GUIDE
  // finds it.
  tag(fresh, 100, "Guide");
  tag(near, 101, "Pending", 2);

  // The total is the number in the page's result count. Five articles exist, but the draft and the
  // offline one are neither listed nor counted, which leaves 3.
  struct Case {
    std::string query;
    int64_t total;
    std::vector<std::string> shown, hidden;
  } cases[] = {
      {"", 3, {"Recommended old", "Fresh news", "Costs 50 percent"}, {"Draft never listed", "Offline never listed"}},
      {"?tab=recommend", 1, {"Recommended old"}, {"Fresh news"}},
      {"?tab=foo", 3, {"Fresh news"}, {}},
      {"?tag=GUIDE", 1, {"Fresh news"}, {"Recommended old"}},
      {"?tag=pending", 0, {}, {"Costs 50 percent"}},  // a pending tag shows on cards but filters nothing in
      {"?q=50%25", 1, {"Fresh news"}, {"Costs 50 percent"}},
      {"?q=nothing+matches", 0, {}, {"Fresh news"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.query);
    auto r = list("/articles" + c.query);
    ASSERT_EQ(r.status, 200) << r.body;
    EXPECT_TRUE(contains(r.body, countText(c.total)));
    // Matches the card's markup and not the bare title, because a sidebar may show a title that
    // the filter has left out.
    for (const auto& t : c.shown) EXPECT_TRUE(contains(r.body, card(t))) << t;
    for (const auto& t : c.hidden) EXPECT_FALSE(contains(r.body, card(t))) << t;
  }

  // Recommended articles come first on the latest tab too.
  auto r = list("/articles");
  EXPECT_LT(r.body.find(card("Recommended old")), r.body.find(card("Fresh news")));
  EXPECT_LT(r.body.find(card("Fresh news")), r.body.find(card("Costs 50 percent")));
  // Every tag of a card shows, the pending one included, linking to the list filtered by it.
  EXPECT_TRUE(contains(r.body, "#Pending"));
  EXPECT_TRUE(contains(r.body, "href=\"/articles?tag=guide\""));
  EXPECT_TRUE(contains(r.body, "/article/" + aref(rec)));
}

TEST_F(ArticleList, LinksKeepTheOtherChoices) {
  addArticle({.title = "Only one"});
  auto r = list("/articles?tab=foo&q=one&extra=1");
  ASSERT_EQ(r.status, 200);
  // An unknown tab lists like the latest one; the links keep the choices the page reads and drop
  // what it does not (so that the page is the same for every value of those).
  EXPECT_TRUE(contains(r.body, "href=\"/articles?q=one&amp;tab=recommend\""));
  EXPECT_TRUE(contains(r.body, "href=\"/articles?q=one&amp;tab=latest\""));
  EXPECT_FALSE(contains(r.body, "extra=1"));
  r = list("/articles?tab=latest&tag=x");
  EXPECT_TRUE(contains(r.body, "href=\"/articles?\"")) << "clearing the tag leaves the bare list";
}

TEST_F(ArticleList, PagerCapsThePage) {
  // Uses MariaDB's sequence tables to add 41 articles in one statement. A page holds 20, so there
  // are three pages starting at Filler 41, Filler 21 and Filler 1, the last with a single article.
  ASSERT_TRUE(db->UpdatePrepared(
      "INSERT INTO vt_articles (user_id, title, status, published_at) SELECT ?, CONCAT('Filler ', seq), 2, 100 + seq "
      "FROM seq_1_to_41",
      {author.id}));
  // A page of zero or one that is not a number falls back to the first page, and a number past the
  // end shows the last page instead of an empty one.
  struct Case {
    std::string query;
    std::string first;  // newest title on the page
    std::string summary;
  } cases[] = {
      {"", "Filler 41", "Page 1 of 3"},          {"?page=0", "Filler 41", "Page 1 of 3"},
      {"?page=abc", "Filler 41", "Page 1 of 3"}, {"?page=2", "Filler 21", "Page 2 of 3"},
      {"?page=9", "Filler 1", "Page 3 of 3"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.query);
    auto r = list("/articles" + c.query);
    ASSERT_EQ(r.status, 200);
    EXPECT_TRUE(contains(r.body, card(c.first)));
    EXPECT_TRUE(contains(r.body, c.summary));
  }
  auto r = list("/articles?page=3");
  EXPECT_TRUE(contains(r.body, "href=\"/articles?page=2\" rel=\"prev\""));
  EXPECT_FALSE(contains(r.body, "rel=\"next\""));
  r = list("/articles?page=2");
  EXPECT_TRUE(contains(r.body, "href=\"/articles?\" rel=\"prev\"")) << "page 1 is addressed without a page value";
}

TEST_F(ArticleList, TagCloudAndSidebars) {
  int64_t a = addArticle({.title = "Tagged", .recommend = 1});
  tag(a, 100, "Zig");
  tag(a, 102, "Hidden", 0);
  // The tag helper adds only the tag and its relation, so the counts are set by hand. Both tags
  // get the same count, which leaves the status as the difference between them.
  ASSERT_TRUE(db->UpdatePrepared("UPDATE vt_tags SET article_count = 1 WHERE id IN (100, 102)"));
  auto r = list("/articles?tab=recommend&tag=zig");
  ASSERT_EQ(r.status, 200);
  EXPECT_TRUE(contains(r.body, "href=\"/articles?tab=recommend&amp;tag=zig\" aria-current=\"true\""));
  // The fragment includes the span after the name, so a plain #Hidden elsewhere on the page does
  // not fail this check.
  EXPECT_FALSE(contains(r.body, "#Hidden <span")) << "a disabled tag stays out of the cloud";
  EXPECT_TRUE(contains(r.body, T("article_ranking_recommend")));
}

TEST_F(ArticleList, AFailedReadIsAnErrorNotAnEmptyList) {
  addArticle({.title = "Listed"});
  ASSERT_TRUE(db->UpdatePrepared("RENAME TABLE vt_articles TO vt_articles_away"));
  auto r = list("/articles");
  // The table returns before any check on the reply, since the next test's set-up deletes from it.
  ASSERT_TRUE(db->UpdatePrepared("RENAME TABLE vt_articles_away TO vt_articles"));
  EXPECT_EQ(r.status, 500);
  // A count of zero would tell the reader that there are no articles when the read had in fact
  // failed.
  EXPECT_FALSE(contains(r.body, countText(0)));
}

TEST_F(ArticleList, HeadIsAnsweredAsGet) { EXPECT_EQ(list("/articles", "HEAD").status, 200); }

}  // namespace
}  // namespace vt::articles
