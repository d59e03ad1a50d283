/*
 * Tests a tag's page at three levels: the template data built from the database, the tag chips of
 * many records at once, and the rendered HTML behind the contract layer. pageData() reads the
 * tag's row itself and calls the view functions, so most tests compare plain values; hub() goes
 * through the handler and needs the templates loaded first. The seed gives each tag a purpose: one
 * mixes kinds and states, one is disabled, and two are large enough for paging and the list cap.
 * One test also writes as another process to see when kept article lists are renewed.
 */
#include "catalogue/tag_hub.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "core/config/config_store.h"
#include "core/i18n/translate.h"
#include "core/refs/public_ref.h"
#include "db/convert.h"
#include "platform/base/utf8.h"
#include "platform/mysql/connection.h"
#include "services/tags/tag_views.h"
#include "support/request_context.h"
#include "tag_seed_fixture.h"

namespace vt::catalogue {

using namespace vt::db;
using namespace vt::services;
using namespace vt::core;

namespace {

// On top of the shared catalogue. "web tools": published items 2001 and 2003 and articles 3001 and
// 3002 (3001 and 2003 in the same second), a pending item and article; the disabled tag "off"
// on item 2001 and article 3002; "many" on 250 items, "quarter" on 25; "blank name" has no name.
constexpr const char* kTagHubSeed[] = {
    "INSERT INTO vt_users (id, username) VALUES (1,'writer')",
    "INSERT INTO vt_config (config_key, config_value) VALUES ('r2_public_base','https://cdn.example.test/')",
    "INSERT INTO vt_tags (id, name, tag_key, status, item_count, article_count) VALUES "
    "(10,' Web Tools ','web tools',1,7,3),(11,'Off','off',0,5,2),(12,'  ','blank name',1,0,0),"
    "(13,'Many','many',1,0,0),(14,'Quarter','quarter',1,0,0),(15,'Other','other',1,0,0)",
    "INSERT INTO vt_items (id, user_id, item_type, title, status, published_at) VALUES "
    "(2001,1,2,'Hub item one',2,5000),(2002,1,2,'Hub item pending',1,7000),(2003,1,1,'Hub item three',2,6000)",
    "INSERT INTO vt_item_tag_rel (item_id, tag_id, tag) VALUES (2001,10,NULL),(2001,15,'OTHER!'),(2001,11,NULL),"
    "(2002,10,NULL),(2003,10,'web TOOLS')",
    "INSERT INTO vt_articles (id, user_id, title, summary, status, view_count, like_count, is_recommend, "
    "published_at, cover_file_id) VALUES (3001,99,'Hub article one','first',2,4,1,0,6000,NULL),"
    "(3002,1,'Hub article two','second',2,9,2,1,8000,60),(3003,1,'Hub article draft','',1,0,0,0,9000,NULL)",
    "INSERT INTO vt_article_tag_rel (article_id, tag_id) VALUES (3001,10),(3002,10),(3002,11),(3003,10)",
    "INSERT INTO vt_item_files (id, article_id, user_id, kind, object_key, status) VALUES "
    "(60,3002,1,'cover','covers/art one.png',' Ready ')",
    "INSERT INTO vt_items (id, user_id, item_type, title, status, published_at) "
    "SELECT 5000 + seq, 1, 2, CONCAT('Many ', seq), 2, 100000 + seq FROM seq_1_to_250",
    "INSERT INTO vt_item_tag_rel (item_id, tag_id) SELECT 5000 + seq, 13 FROM seq_1_to_250",
    "INSERT INTO vt_items (id, user_id, item_type, title, status, published_at) "
    "SELECT 6000 + seq, 1, 2, CONCAT('Quarter ', seq), 2, 200000 + seq FROM seq_1_to_25",
    "INSERT INTO vt_item_tag_rel (item_id, tag_id) SELECT 6000 + seq, 14 FROM seq_1_to_25",
};
// Its address is the fixture's template argument, so it must have static storage.
constexpr std::span<const char* const> kTagHubExtra{kTagHubSeed};

class CatalogueTagHub : public test::ExtendedCatalogueTest<&kTagHubExtra> {
 protected:
  // Builds the page data without the handler: it looks the tag up by its exact key, so the slug is
  // not normalised here and callers pass the stored key.
  Map pageData(const std::string& key, const std::string& query = "") {
    auto row = db->GetRowPrepared("SELECT name, item_count, article_count FROM vt_tags WHERE tag_key = ?", {key});
    // This check does not stop the function, and the next lines read the row, so a key must exist
    // in the seed.
    EXPECT_TRUE(row && *row) << key;
    TagHubTag tag{key, utf8::trimmedCopy(toString((**row).at("name"))), toInt64((**row).at("item_count")),
                  toInt64((**row).at("article_count"))};
    // A name that is blank after trimming gives way to the key, as hub("blank name") shows for the
    // handler.
    if (tag.name.empty()) tag.name = key;
    return tagHubPageData(tagHubPageView(*db, GetConfig().get(), tag, http::Values::parse(query), "en").value());
  }

  // "item:2001"-style labels of the page's rows.
  static std::vector<std::string> rowLabels(const Map& data) {
    // Kind and id together, in page order, so a comparison covers both the choice of rows and
    // their sorting.
    std::vector<std::string> out;
    for (const Value& row : data.at("Rows").asList()) {
      out.push_back(row["CType"].asString() + ":" + std::to_string(row["Card"]["ID"].asInt()));
    }
    return out;
  }

  // A chip without a link leaves its trailing space: "Off " means the tag Off with an empty URL.
  static std::vector<std::string> tagChips(const Value& card) {
    std::vector<std::string> out;
    for (const Value& tag : card["Tags"].asList()) out.push_back(tag["Tag"].asString() + " " + tag["URL"].asString());
    return out;
  }

  // The slug is given as a path value, which is where the handler finds it; the "/tag/x" target
  // stays the same for each call. Tests that expect a page load the templates beforehand.
  http::Response hub(const std::string& slug, const std::string& method = "GET") {
    LocaleBinding bind("en");
    http::Request req = test::getRequest("/tag/x");
    req.method = method;
    req.pathValues = {{"slug", slug}};
    test::attachContext(req, GetDB(), "en", GetConfig());
    http::Response res;
    test::behindContract(HandleTagHub, RouteContract::visitor())(req, res);
    return res;
  }
};

TEST_F(CatalogueTagHub, MergesItemsAndArticlesNewestFirst) {
  Map d = pageData("web tools");
  // By time: 3002 at 8000, then 3001 and 2003 both at 6000 with the article first, then 2001 at
  // 5000. The pending item at 7000 and the draft article at 9000 would stand among them if
  // unpublished rows got in.
  EXPECT_EQ(rowLabels(d), (std::vector<std::string>{"article:3002", "article:3001", "item:2003", "item:2001"}));
  EXPECT_EQ(d.at("Total").asInt(), 4);
  EXPECT_EQ(d.at("ItemTotal").asInt(), 2);
  EXPECT_EQ(d.at("ArticleTotal").asInt(), 2);
  // The stored counters of the tag's row (7 and 3) are passed on as they are, apart from the
  // totals counted from published rows (2 and 2).
  EXPECT_EQ(d.at("ItemCountPub").asInt(), 7);
  EXPECT_EQ(d.at("ArticleCountPub").asInt(), 3);
  EXPECT_EQ(d.at("CType").asString(), "all");
  EXPECT_EQ(d.at("TagName").asString(), "Web Tools");
  EXPECT_EQ(d.at("TotalPages").asInt(), 1);
  EXPECT_FALSE(d.at("HasPrev").asBool());
  EXPECT_FALSE(d.at("HasNext").asBool());
  EXPECT_TRUE(d.at("PageNav").asList().empty());
  // The same key is escaped in two ways: a space is %20 in a path and + in a query value.
  EXPECT_EQ(d.at("URLAll").asString(), "/tag/web%20tools");
  EXPECT_EQ(d.at("URLItem").asString(), "/tag/web%20tools?ctype=item");
  EXPECT_EQ(d.at("URLArticle").asString(), "/tag/web%20tools?ctype=article");
  EXPECT_EQ(d.at("URLSource").asString(), "/source?tag=web+tools");
  EXPECT_EQ(d.at("URLArticles").asString(), "/articles?tag=web+tools");
  // Pins the number of template values, so a value added to the page or dropped from it has to be
  // reflected here.
  EXPECT_EQ(d.size(), 21u);
}

TEST_F(CatalogueTagHub, CardsCarryTheirFieldsAndTagChips) {
  Map d = pageData("web tools");
  const List& rows = d.at("Rows").asList();
  ASSERT_EQ(rows.size(), 4u);

  const Value& two = rows[0]["Card"];
  EXPECT_EQ(two["Title"].asString(), "Hub article two");
  EXPECT_EQ(two["Summary"].asString(), "second");
  EXPECT_EQ(two["Author"].asString(), "writer");
  EXPECT_EQ(two["ViewCount"].asInt(), 9);
  EXPECT_EQ(two["LikeCount"].asInt(), 2);
  EXPECT_TRUE(two["IsRecommend"].asBool());
  EXPECT_EQ(two["PublishedAt"].asInt(), 8000);
  // The base address ends in a slash and the object key holds a space: the two are joined with one
  // slash and the space is escaped. The file's status is seeded as " Ready ", so its spaces and
  // letter case do not hide the cover.
  EXPECT_EQ(two["ThumbURL"].asString(), "https://cdn.example.test/covers/art%20one.png");
  EXPECT_EQ(two["DetailURL"].asString(), "/article/" + EncodePublicArticleRef(3002).value());
  // Disabled tags still show, as plain chips: their hub has nothing.
  EXPECT_EQ(tagChips(two), (std::vector<std::string>{"Off ", "Web Tools /tag/web%20tools"}));

  const Value& one = rows[1]["Card"];
  EXPECT_EQ(one["Author"].asString(), "");  // the author's row is gone
  EXPECT_EQ(one["ThumbURL"].asString(), "");

  const Value& item = rows[3]["Card"];
  EXPECT_EQ(item["Title"].asString(), "Hub item one");
  EXPECT_EQ(item["DetailURL"].asString(), "/soft/" + EncodePublicItemRef(2001).value());
  // A relation's own text is shown before the registry's name, while the link uses the registry's
  // key: "OTHER!" leads to /tag/other. A NULL text falls back to the trimmed name. The chips are
  // sorted, not in the seed's order of 10, 15, 11.
  EXPECT_EQ(tagChips(item), (std::vector<std::string>{"Off ", "OTHER! /tag/other", "Web Tools /tag/web%20tools"}));
  EXPECT_EQ(tagChips(rows[2]["Card"]), (std::vector<std::string>{"web TOOLS /tag/web%20tools"}));
}

TEST_F(CatalogueTagHub, TagViewsOfManyRecordsAtOnce) {
  // Item 1 has no registry relations and shows its legacy tag rows, plain as their keys are not in
  // the registry; 9999 does not exist.
  std::vector<int64_t> items{1, 6, 2001, 9999};
  auto views = tagHubTagViews(*db, items, TagHubKind::Item);
  // The unknown id gets no entry. The size is checked before the lookups below, since operator[]
  // on a map would add a missing key.
  EXPECT_EQ(views.size(), 3u);
  EXPECT_EQ(tagChips(Map{{"Tags", views[1]}}), (std::vector<std::string>{"Alpha ", "Go "}));
  EXPECT_EQ(tagChips(Map{{"Tags", views[6]}}), (std::vector<std::string>{"Rust /tag/rust"}));
  EXPECT_EQ(views[2001].size(), 3u);
  std::vector<int64_t> articles{3001};
  EXPECT_EQ(tagChips(Map{{"Tags", tagHubTagViews(*db, articles, TagHubKind::Article)[3001]}}),
            (std::vector<std::string>{"Web Tools /tag/web%20tools"}));
  // The tag is trimmed and its slash escaped, so it stays a single path segment; é becomes its two
  // UTF-8 bytes.
  EXPECT_EQ(tagHubPath(" a/b c?é "), "/tag/a%2Fb%20c%3F%C3%A9");
}

// The choice is trimmed but compared with its letter case: "ITEM" narrows nothing, yet comes back
// unchanged as CType. An empty choice becomes "all".
TEST_F(CatalogueTagHub, KindChoiceNarrowsTheListAndStaysInLinks) {
  struct Case {
    const char* query;
    const char* ctype;
    std::vector<std::string> rows;
  } cases[] = {
      {"ctype=item", "item", {"item:2003", "item:2001"}},
      {"ctype=%20article%20", "article", {"article:3002", "article:3001"}},
      {"ctype=ITEM", "ITEM", {"article:3002", "article:3001", "item:2003", "item:2001"}},
      {"ctype=", "all", {"article:3002", "article:3001", "item:2003", "item:2001"}},
  };
  for (const Case& c : cases) {
    Map d = pageData("web tools", c.query);
    EXPECT_EQ(d.at("CType").asString(), c.ctype) << c.query;
    EXPECT_EQ(rowLabels(d), c.rows) << c.query;
    // Total follows the narrowed list, so a single kind gives 2 and both give 4.
    EXPECT_EQ(d.at("Total").asInt(), static_cast<int64_t>(c.rows.size()));
  }
}

// 25 entries at 20 a page make two pages, the second with 5 rows. A page past the end becomes the
// last one; zero, negative or unreadable numbers become the first. The link back to page 1 carries
// no page value, so the first page has one address.
TEST_F(CatalogueTagHub, PagesTwentyEntries) {
  struct Case {
    const char* query;
    int64_t page;
    size_t rows;
    const char* prev;
    const char* next;
  } cases[] = {
      {"", 1, 20, "", "/tag/quarter?page=2"},         {"page=2", 2, 5, "/tag/quarter", ""},
      {"page=9", 2, 5, "/tag/quarter", ""},           {"page=0", 1, 20, "", "/tag/quarter?page=2"},
      {"page=abc", 1, 20, "", "/tag/quarter?page=2"}, {"page=-3", 1, 20, "", "/tag/quarter?page=2"},
  };
  for (const Case& c : cases) {
    Map d = pageData("quarter", c.query);
    EXPECT_EQ(d.at("Page").asInt(), c.page) << c.query;
    EXPECT_EQ(d.at("TotalPages").asInt(), 2);
    EXPECT_EQ(d.at("Rows").asList().size(), c.rows) << c.query;
    EXPECT_EQ(d.at("URLPrev").asString(), c.prev) << c.query;
    EXPECT_EQ(d.at("URLNext").asString(), c.next) << c.query;
    EXPECT_EQ(d.at("HasPrev").asBool(), c.page > 1);
    EXPECT_EQ(d.at("HasNext").asBool(), c.page < 2);
  }
  Map second = pageData("quarter", "page=2");
  EXPECT_EQ(rowLabels(second).front(), "item:6005");  // newest first: 6025 .. 6006 on page 1
  EXPECT_EQ(rowLabels(second).back(), "item:6001");
}

// The list keeps the newest 200 of 250 entries, which makes 10 pages. Page 3 skips 40 of them, so
// it starts at 5250 - 40 = 5210.
TEST_F(CatalogueTagHub, ListsStopAtTwoHundredWhileTotalsCountAll) {
  Map d = pageData("many", "ctype=item&page=3");
  EXPECT_EQ(d.at("ItemTotal").asInt(), 250);
  EXPECT_EQ(d.at("Total").asInt(), 200);
  EXPECT_EQ(d.at("TotalPages").asInt(), 10);
  EXPECT_EQ(d.at("URLPrev").asString(), "/tag/many?ctype=item&page=2");
  EXPECT_EQ(d.at("URLNext").asString(), "/tag/many?ctype=item&page=4");
  EXPECT_EQ(rowLabels(d).front(), "item:5210");
  bool linksKeepKind = true;
  for (const Value& entry : d.at("PageNav").asList()) {
    // Gap entries are left out of the check. The prefix ends at the kind, so a link to the first
    // page passes with or without a page number.
    if (!entry["gap"].asBool()) linksKeepKind &= entry["url"].asString().starts_with("/tag/many?ctype=item");
  }
  EXPECT_TRUE(linksKeepKind);
  EXPECT_FALSE(d.at("PageNav").asList().empty());
}

// Tag "off" is attached to a published item and a published article, so the empty list comes from
// its disabled state and not from missing relations. An empty hub still counts as one page.
TEST_F(CatalogueTagHub, DisabledTagShowsStoredCountersOnly) {
  Map d = pageData("off");
  EXPECT_TRUE(d.at("Rows").asList().empty());
  EXPECT_EQ(d.at("Total").asInt(), 0);
  EXPECT_EQ(d.at("ItemTotal").asInt(), 0);
  EXPECT_EQ(d.at("ArticleTotal").asInt(), 0);
  EXPECT_EQ(d.at("ItemCountPub").asInt(), 5);
  EXPECT_EQ(d.at("ArticleCountPub").asInt(), 2);
  EXPECT_EQ(d.at("TotalPages").asInt(), 1);
  EXPECT_EQ(d.at("Page").asInt(), 1);
}

// A tag's articles are kept between requests like its items. Written behind the process's back
// (another process whose changes have not arrived), they show once this process commits a change
// of an article or of the tag registry; a change of an item's figures or of an article's own
// figures (a view) leaves them.
TEST_F(CatalogueTagHub, KeptArticlesFollowArticleAndTagChanges) {
  // The total is added as a last label, so a list and a count renewed at different times would
  // show up in the same comparison.
  auto articles = [&] {
    Map d = pageData("web tools", "ctype=article");
    std::vector<std::string> shown = rowLabels(d);
    shown.push_back("total:" + std::to_string(d.at("ArticleTotal").asInt()));
    return shown;
  };
  using Labels = std::vector<std::string>;
  const Labels before{"article:3002", "article:3001", "total:2"};
  ASSERT_EQ(articles(), before);
  struct Case {
    const char* what;
    const char* sql;
    db::WriteNote note;
    bool renews;
  } cases[] = {
      {"a vote on an item", "UPDATE vt_items SET like_count = like_count + 1 WHERE id = 1",
       db::WriteNote::ofItemCounters(1), false},
      {"a view of an article", "UPDATE vt_articles SET view_count = view_count + 1 WHERE id = 3001",
       db::WriteNote::ofArticleCounters(3001), false},
      {"an article edit", "UPDATE vt_articles SET updated_at = updated_at + 1 WHERE id = 3001", {}, true},
      {"a tag edit", "UPDATE vt_tags SET sort_order = sort_order + 1", {}, true},
  };
  for (const Case& c : cases) {
    // Writes through this handle reach the tables, but this process does not hear of them until
    // deliver().
    test::OtherProcess other = otherProcess();
    // One article is published and another withdrawn, so the total stays 2 and the change is
    // visible in the labels alone.
    for (const char* sql :
         {"UPDATE vt_articles SET status = 2 WHERE id = 3003", "UPDATE vt_articles SET status = 4 WHERE id = 3002"}) {
      ASSERT_TRUE(other.db().UpdatePrepared(sql)) << sql;
    }
    // The tables already differ from this answer, which proves that the page came from the kept
    // list.
    EXPECT_EQ(articles(), before) << c.what << ": kept";
    // The note tells what the write touched. One limited to counters leaves the list in place; the
    // empty note of the last two cases lets it be renewed.
    ASSERT_TRUE(db->UpdatePrepared(c.sql, {}, c.note)) << c.sql;
    const Labels renewed{"article:3003", "article:3001", "total:2"};
    EXPECT_EQ(articles(), c.renews ? renewed : before) << c.what;
    // Puts both states back so that the next case starts from the same rows.
    for (const char* sql :
         {"UPDATE vt_articles SET status = 1 WHERE id = 3003", "UPDATE vt_articles SET status = 2 WHERE id = 3002"}) {
      ASSERT_TRUE(other.db().UpdatePrepared(sql)) << sql;
    }
    // Undoing the change in the tables is not enough: after a renewing case the kept list still
    // names 3003, and delivery is what drops it. The check that follows stops the test if the
    // starting point was not reached.
    other.deliver();
    ASSERT_EQ(articles(), before) << c.what;
  }
}

TEST_F(CatalogueTagHub, PageStatementsAreBounded) {
  pageData("many", "page=2");  // settings and other kept reads filled
  // The counter keeps running, so the cost of the second page build is the difference between two
  // readings. It includes pageData()'s own lookup of the tag.
  uint64_t before = mysql::statementsSent();
  Map d = pageData("many", "page=2");
  uint64_t used = mysql::statementsSent() - before;
  EXPECT_EQ(d.at("Rows").asList().size(), 20u);
  // The tag row, two counts, two id lists, the page's cards and their tags, the storage setting
  // and a probe; independent of how many entries the tag has.
  EXPECT_LE(used, 12u) << used;
}

TEST_F(CatalogueTagHub, RendersThePageForTheNormalisedSlug) {
  test::RepoTrees trees;
  ASSERT_TRUE(trees.load());
  // The second slug has to be trimmed, lower-cased and have its inner spaces folded before it
  // equals the key "web tools".
  for (const char* slug : {"web tools", "  WEB   TOOLS "}) {
    http::Response res = hub(slug);
    ASSERT_EQ(res.status, 200) << slug << res.body;
    EXPECT_EQ(res.headers.get("Content-Type"), "text/html; charset=utf-8");
    EXPECT_NE(res.body.find("Web Tools - Tag"), std::string::npos);
    // The plus sign of the query value appears as &#43; because the template escapes it inside the
    // attribute.
    for (const char* text : {"Hub article two", "Hub item one", "href=\"/tag/other\"", "/articles?tag=web&#43;tools"}) {
      EXPECT_NE(res.body.find(text), std::string::npos) << text;
    }
    // Rows left out of the data must not reach the HTML by another way either.
    EXPECT_EQ(res.body.find("Hub item pending"), std::string::npos);
  }
  http::Response blank = hub("blank name");
  ASSERT_EQ(blank.status, 200);
  EXPECT_NE(blank.body.find("blank name - Tag"), std::string::npos);
}

// The methods the route takes are the table's (tests/app/catalogue_routes_test.cpp).
TEST_F(CatalogueTagHub, RefusesUnknownTagsAndMissingDatabase) {
  // The refusals are rendered as pages too, so the templates are needed even though no hub is
  // shown.
  test::RepoTrees trees;
  ASSERT_TRUE(trees.load());
  EXPECT_EQ(hub("nosuch").status, 404);
  // A slug of spaces is empty once normalised and is answered like an unknown tag.
  EXPECT_EQ(hub("   ").status, 404);
  // The fixture's handle goes first, then the shared database. An existing tag is asked for, so
  // the 500 is the missing database and not an unknown slug.
  db.reset();
  ASSERT_TRUE(CloseDB());
  http::Response noDB = hub("web tools");
  EXPECT_EQ(noDB.status, 500);
  EXPECT_NE(noDB.body.find("</html>"), std::string::npos) << "the failure page";
}

}  // namespace
}  // namespace vt::catalogue
