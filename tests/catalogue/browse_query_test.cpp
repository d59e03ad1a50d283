/*
 * Runs catalogue browse queries against a seeded database and compares totals, page counts and
 * item ids with values worked out from the seed. The listing tests hand a raw query string to
 * list(), which parses it, reads it into a BrowseRequest and asks browseQueryPage for the matching
 * page; the others look at the request fields, or at the SQL text and its bound arguments, on
 * their own. The tests of the fixture class share one database that is seeded once for the suite,
 * so a test that writes rows has to take them out again.
 */
#include "catalogue/browse_query.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "catalogue_fixture.h"
#include "services/listing/sql_helpers.h"

namespace vt::catalogue {

using namespace vt::db;
using namespace vt::services;
using namespace vt::stores;

namespace {

// Both ends are included: fillers(119, 117) gives 119, 118, 117. A from below to gives an empty
// vector.
std::vector<int64_t> fillers(int64_t from, int64_t to) {  // from > to, newest first
  std::vector<int64_t> ids;
  for (int64_t id = from; id >= to; --id) ids.push_back(id);
  return ids;
}

std::vector<int64_t> concat(std::vector<int64_t> a, const std::vector<int64_t>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

class CatalogueBrowseQuery : public test::CatalogueDatabaseTest {
 protected:
  struct Listed {
    // No listing has a total of -1, so a query that failed cannot pass for an empty list, whose
    // total is 0.
    int64_t total = -1;
    int64_t totalPages = 0;
    std::vector<int64_t> ids;
  };

  Listed list(const std::string& query) {
    BrowseRequest request = readBrowseRequest(*db, http::Values::parse(query)).value();
    auto page = browseQueryPage(*db, request);
    // ASSERT_TRUE works only in functions returning void, so the failure is recorded here and the
    // defaults are returned below.
    EXPECT_TRUE(page) << query << ": " << (page ? "" : page.error().message);
    Listed out;
    if (!page) return out;
    out.total = page->total;
    out.totalPages = page->totalPages;
    // The ids keep the order of the cards, because the sort order is part of what the tests
    // compare.
    for (const KeptCardPtr& card : page->cards) out.ids.push_back(card->record().id);
    return out;
  }
};

// The expected ids follow from the seed. Web holds items 1 and 3 and Tools holds 2 and 3, so
// asking for both gives 3, 2, 1, with item 3 once. The number 7 shows how the dictionaries differ:
// category=7 finds no such id, falls back to the slug "7" and lists item 5, while lang=7 is
// ignored although a language has that slug. Item 5 is related to the tag "dead", but that tag is
// not enabled, so the list is empty.
TEST_F(CatalogueBrowseQuery, FiltersNarrowOrWidenTheList) {
  // Items 6 and 5 share a publishing time, so the higher id comes first. The fillers were
  // published at 100 to 119, long before item 1 at 1000, so three of them fill up the first page
  // of eight.
  const std::vector<int64_t> newest = concat({6, 5, 3, 2, 1}, fillers(119, 117));
  struct Case {
    const char* query;
    // Counts the whole filtered list, not the page: type=2 matches items 5 and 2 and twenty
    // fillers, 22 in all, while firstPage holds eight of them.
    int64_t total;
    std::vector<int64_t> firstPage;
  } cases[] = {
      {"", 25, newest},
      // Tabs: only "recommend" (any case) narrows; the order stays newest first.
      {"tab=recommend", 2, {3, 1}},
      {"tab=%20RECOMMEND%20", 2, {3, 1}},
      {"tab=hot", 25, newest},
      // Item type: only 1 and 2 filter.
      {"type=1", 3, {6, 3, 1}},
      {"type=2", 22, concat({5, 2}, fillers(119, 114))},
      {"type=3", 25, newest},
      {"type=abc", 25, newest},
      // Language: ids and slugs of shown languages; a number is never tried as a slug.
      {"lang=php", 1, {1}},
      {"lang=PHP", 1, {1}},
      {"lang=1", 1, {1}},
      {"lang=3", 0, {}},
      {"lang=7", 25, newest},
      {"lang=0", 25, newest},
      {"lang=nosuch", 25, newest},
      {"lang=hidden", 25, newest},
      {"lang=4", 25, newest},
      // Databases.
      {"db=mysql", 2, {3, 1}},
      {"db=2", 1, {3}},
      {"db=REDIS", 1, {3}},
      {"db=gone", 25, newest},
      {"db=0", 25, newest},
      // Categories: several widen, ids and slugs resolve to one id, unknown ones empty the list.
      {"category=web", 2, {3, 1}},
      {"category=tools", 2, {3, 2}},
      {"category=web&category=Tools", 3, {3, 2, 1}},
      {"category=3&category=web", 2, {3, 1}},
      {"category=7", 1, {5}},
      {"category=nosuch", 0, {}},
      {"category=hidden", 0, {}},
      {"category=6", 0, {}},
      {"category=nosuch&category=web", 2, {3, 1}},
      {"category=%20&category=", 25, newest},
      {"cat=web", 2, {3, 1}},
      {"catalog=Tools&cat=nosuch", 2, {3, 2}},
      // Tags: the registry relation (enabled tags only) or the per-item tag texts.
      {"tag=go", 1, {1}},
      {"tag=%20GO%20", 1, {1}},
      {"tag=web%20%20%20dev", 1, {2}},
      {"tag=rust", 1, {6}},
      {"tag=dead", 0, {}},
      // Keywords match title or introduction anywhere, literally.
      {"q=gamma", 1, {3}},
      {"q=needle", 1, {5}},
      {"q=50", 2, {2, 1}},
      {"q=50%25_off", 1, {1}},
      {"q=_", 1, {1}},
      {"q=%25", 1, {1}},
      {"q=k%5Cs", 1, {3}},
      {"q=%5C", 1, {3}},
      {"q=O%27Reilly", 1, {5}},
      {"q=%27%20OR%201%3D1%20--%20", 0, {}},
      {"q=%22%29%29%3B%20DROP%20TABLE%20vt_items%3B%20--", 0, {}},
      {"q=%20%20", 25, newest},
      // Combinations narrow together.
      {"type=1&category=web", 2, {3, 1}},
      {"tab=recommend&type=1&lang=php", 1, {1}},
      {"category=web&q=GAMMA", 1, {3}},
      {"category=web&db=mysql&tag=go", 1, {1}},
      {"type=2&category=web", 0, {}},
      {"category=nosuch&lang=php", 0, {}},
      // Hostile values in the parameters that resolve against dictionaries.
      {"lang=php%27%20OR%20%271%27%3D%271", 25, newest},
      {"db=1%20OR%201%3D1", 25, newest},
      {"category=1)%20OR%20(1%3D1", 0, {}},
      {"tag=%27)%20OR%201%3D1%20--", 0, {}},
  };
  for (const Case& c : cases) {
    Listed got = list(c.query);
    EXPECT_EQ(got.total, c.total) << c.query;
    EXPECT_EQ(got.ids, c.firstPage) << c.query;
  }
  // The hostile statements changed nothing.
  EXPECT_EQ(list("").total, 25);
}

// The 25 published items make three full pages and a fourth with item 100 alone. A page past the
// end keeps its number and lists nothing, a value below 1 or not a number becomes page 1, and a
// huge one is held at kBrowseMaxPage. The cap matters for arithmetic: 1152921504606846976 is 2^60,
// and eight times that is 2^63, one more than int64_t can hold.
TEST_F(CatalogueBrowseQuery, PagesOfEight) {
  struct Case {
    const char* query;
    // The page number after reading, which may differ from the one written in the query.
    int64_t page;
    std::vector<int64_t> ids;
  } cases[] = {
      {"page=2", 2, fillers(116, 109)},
      {"page=4", 4, {100}},
      {"page=5", 5, {}},
      {"page=0", 1, concat({6, 5, 3, 2, 1}, fillers(119, 117))},
      {"page=-3", 1, concat({6, 5, 3, 2, 1}, fillers(119, 117))},
      {"page=abc", 1, concat({6, 5, 3, 2, 1}, fillers(119, 117))},
      {"page=2&page=3", 2, fillers(116, 109)},
      {"page=9223372036854775807", kBrowseMaxPage, {}},
      {"page=99999999999999999999999999", kBrowseMaxPage, {}},
      {"page=1152921504606846976", kBrowseMaxPage, {}},
  };
  for (const Case& c : cases) {
    BrowseRequest request = readBrowseRequest(*db, http::Values::parse(c.query)).value();
    EXPECT_EQ(request.page, c.page) << c.query;
    Listed got = list(c.query);
    EXPECT_EQ(got.total, 25) << c.query;
    // The number of pages depends on the filtered total alone, so it stays 4 even when the
    // requested page is empty.
    EXPECT_EQ(got.totalPages, 4) << c.query;
    EXPECT_EQ(got.ids, c.ids) << c.query;
  }
  EXPECT_EQ(list("category=nosuch").totalPages, 1) << "an empty list still has one page";
}

// A tag written both as a relation and as a tag row lists its item once; the list and its count
// are kept until a change of the catalogue arrives.
TEST_F(CatalogueBrowseQuery, TaggedTwiceListsOnceAndCountsFollowChanges) {
  // The seed already relates item 6 to the enabled tag "rust", so this row makes the item match
  // through both sources.
  ASSERT_TRUE(db->InsertPrepared("INSERT INTO vt_item_tags (item_id, tag, tag_key) VALUES (6, 'Rust', 'rust')"));
  Listed twice = list("tag=rust");
  test::OtherProcess other = otherProcess();
  // Written through the other process's handle, so the site's own handle does not know of it until
  // deliver() is called.
  ASSERT_TRUE(other.db().InsertPrepared("INSERT INTO vt_item_tags (item_id, tag, tag_key) VALUES (5, 'Rust', 'rust')"));
  Listed unnoted = list("tag=rust");
  other.deliver();
  Listed noted = list("tag=rust");
  // The suite's database is not seeded again between tests, and item 5 left under "rust" would
  // break the tag=rust case above. The seed has no such row in this table, so only the two added
  // here go.
  ASSERT_TRUE(db->DeletePrepared("DELETE FROM vt_item_tags WHERE tag_key = 'rust'"));

  EXPECT_EQ(twice.total, 1);
  EXPECT_EQ(twice.ids, (std::vector<int64_t>{6}));
  EXPECT_EQ(unnoted.total, 1) << "the kept count";
  EXPECT_EQ(unnoted.ids, (std::vector<int64_t>{6})) << "the kept list";
  EXPECT_EQ(noted.ids, (std::vector<int64_t>{6, 5}));
  EXPECT_EQ(noted.total, 2);
  // The deletion went through the site's own handle, so it shows without a deliver(). Item 6 is
  // still listed through its relation.
  EXPECT_EQ(list("tag=rust").total, 1);
}

TEST_F(CatalogueBrowseQuery, ReadsTheRequest) {
  // 159 characters, one of them two bytes long: the cut counts characters, not bytes.
  BrowseRequest r = readBrowseRequest(*db, http::Values::parse("q=%20" + std::string(98, 'k') + "%C3%A9" +
                                                               std::string(60, 'x') + "%20&tab=Recommend"))
                        .value();
  // The spaces around the keyword go before the cut to 100 characters: 98 + 1 + 1. Had the leading
  // space been counted, the final "x" would be missing.
  EXPECT_EQ(r.keyword, std::string(98, 'k') + "é" + "x");
  EXPECT_EQ(r.tab, "recommend");

  r = readBrowseRequest(*db, http::Values::parse("category=web&cat=3&catalog=Tools&category=nosuch&type=2&type=1"))
          .value();
  // "web" and 3 are the same category and are kept once, "Tools" adds 4, and the unknown slug is
  // dropped because others were resolved.
  EXPECT_EQ(r.categoryIDs, (std::vector<int64_t>{3, 4}));
  EXPECT_FALSE(r.categoryUnresolved);
  EXPECT_EQ(r.itemType, 2) << "only the first value of a repeated parameter counts";

  r = readBrowseRequest(*db, http::Values::parse("category=nosuch")).value();
  EXPECT_TRUE(r.categoryIDs.empty());
  // The flag tells a request whose categories are all unknown, which must list nothing, from one
  // that names no category and lists everything.
  EXPECT_TRUE(r.categoryUnresolved);

  r = readBrowseRequest(*db, http::Values::parse("tag=%20Web%20%20Dev&lang=%20go%20&db=%201")).value();
  // The key is trimmed, put in lower case and has its inner runs of spaces reduced to one, which
  // is the form the seed stores in tag_key.
  EXPECT_EQ(r.tagKey, "web dev");
  EXPECT_EQ(r.langID, 2);
  EXPECT_EQ(r.dbID, 1);
}

// The request is filled in by hand, so its ids need not exist in the dictionaries; only the
// building of the statement is tested.
TEST_F(CatalogueBrowseQuery, ConditionsKeepEveryValueOutOfTheStatement) {
  BrowseRequest r;
  r.tab = "recommend";
  r.itemType = 1;
  r.langID = 7;
  r.dbID = 8;
  r.categoryIDs = {3, 4};
  r.keyword = "a%b";
  r.tagKey = "x' y";
  stores::SqlConditions c = stores::itemBrowseConditions(browseFilter(r));
  EXPECT_EQ(c.sql,
            "i.status = ? AND i.is_recommend = ? AND i.item_type = ? AND i.main_lang_id = ? AND "
            "EXISTS (SELECT 1 FROM vt_item_databases x WHERE x.item_id = i.id AND x.database_id = ?) AND "
            "EXISTS (SELECT 1 FROM vt_item_categories ic WHERE ic.item_id = i.id AND ic.category_id IN (?,?)) AND "
            "(i.title LIKE ? OR i.intro LIKE ?)");
  EXPECT_EQ(c.join,
            " INNER JOIN (SELECT itr.item_id FROM vt_item_tag_rel itr INNER JOIN vt_tags tg ON tg.id = itr.tag_id "
            "AND tg.tag_key = ? AND tg.status = 1 UNION SELECT itag.item_id FROM vt_item_tags itag "
            "WHERE itag.tag_key = ?) AS tagged ON tagged.item_id = i.id");
  // Placeholders are bound by position, so the order here must follow the statement: the join
  // comes before the WHERE clause and takes the tag key twice, then come the published status 2
  // and the filters in the order of the SQL above. The percent sign inside the keyword is escaped,
  // while the outer two remain wildcards.
  EXPECT_EQ(c.args, (SqlArgs{"x' y", "x' y", 2, 1, 1, 7, 8, 3, 4, "%a\\%b%", "%a\\%b%"}));

  BrowseRequest unresolved;
  unresolved.categoryUnresolved = true;
  // An impossible condition empties the list; leaving the category filter out would list the whole
  // catalogue instead.
  EXPECT_EQ(stores::itemBrowseConditions(browseFilter(unresolved)).sql, "i.status = ? AND 1=0");
  EXPECT_EQ(stores::itemBrowseConditions(browseFilter(unresolved)).join, "");
}

TEST(CatalogueSqlHelpers, EscapeLikeAndPlaceholders) {
  struct Case {
    const char* in;
    const char* out;
  } cases[] = {{"", ""},           {"plain", "plain"}, {"50%_off", "50\\%\\_off"},
               {"a\\b", "a\\\\b"}, {"\\%", "\\\\\\%"}, {"'\"", "'\""}};
  // Each backslash, percent sign and underscore gets one backslash in front, so the two characters
  // \% become four. Quotes stay as they are, since the value is bound and not written into the
  // SQL.
  for (const Case& c : cases) EXPECT_EQ(browseEscapeLike(c.in), c.out) << c.in;

  std::vector<int64_t> none, three{1, 2, 3};
  // MySQL does not accept IN (), so a caller has to treat an empty list separately.
  EXPECT_EQ(sqlPlaceholders(none), "");
  EXPECT_EQ(sqlPlaceholders(three), "?,?,?");
}

}  // namespace
}  // namespace vt::catalogue
