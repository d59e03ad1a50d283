/*
 * Exercises the search suggestions through the handler behind its contract layer, and in one test
 * through the search function beneath it. The fixture adds its own rows to the shared catalogue,
 * fixes the time zone and loads the language packs; search() then sends a request in a chosen
 * locale and hands back the parsed reply. The tests cover matching, the order and number of
 * entries, the echoed query, the choice of language, the display texts and the failure replies.
 * The expected orders and dates follow from the published_at values in the seed.
 */
#include "catalogue/search_suggest.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <string>
#include <vector>

#include "core/config/config_store.h"
#include "core/i18n/translate.h"
#include "core/refs/public_ref.h"
#include "support/request_context.h"
#include "tag_seed_fixture.h"

namespace vt::catalogue {

using namespace vt::db;
using namespace vt::core;

namespace {

// On top of the shared catalogue: twenty published "Widget" items, three published articles and
// a pending one about widgets, a paid item without category or language, and translations.
constexpr const char* kSearchSeed[] = {
    "INSERT INTO vt_items (id, user_id, item_type, title, intro, status, published_at) "
    "SELECT 300 + seq, 1, 2, CONCAT('Widget ', seq), 'small', 2, 20000 + seq FROM seq_0_to_19",
    "INSERT INTO vt_items (id, user_id, item_type, title, intro, access_mode, download_count, main_lang_id, status, "
    "published_at) VALUES (330,1,2,'Solo thing','**Solo** intro text',1,0,0,2,86400)",
    "INSERT INTO vt_articles (id, user_id, title, summary, status, view_count, published_at) VALUES "
    "(400,1,'Widget guide','How to *build* a widget',2,12,30000),(401,1,'Gadgets','All about widgets',2,0,30001),"
    "(402,1,'Widget news','',2,3,0),(403,1,'Widget draft','',1,0,30002)",
    "INSERT INTO vt_item_i18n (item_id, locale, title, intro) VALUES (5,'en','Delta English',''),"
    "(6,'en','Epsilon EN','english only'),(6,'zh-cn','伊普西龙','中文简介')",
    "INSERT INTO vt_article_i18n (article_id, locale, title, summary) VALUES (401,'en','  ','')",
};
// The fixture takes the address of this span as a template argument, so it needs static storage; a
// local variable would not do.
constexpr std::span<const char* const> kSearchExtra{kSearchSeed};

class CatalogueSearchSuggest : public test::ExtendedCatalogueTest<&kSearchExtra> {
 protected:
  // The stats lines print calendar dates, so the zone is pinned. Item 330 is published at second
  // 86400, which is 1970-01-02 in UTC but still 1970-01-01 in a zone west of it. The setting is
  // the whole process's and is not put back afterwards.
  static void SetUpTestSuite() {
    ExtendedCatalogueTest::SetUpTestSuite();
    setenv("TZ", "UTC", 1);
    tzset();
  }

  void SetUp() override {
    ExtendedCatalogueTest::SetUp();
    // The base set-up may skip or fail, and neither ends this function by itself, so it has to
    // return here before loading.
    if (IsSkipped() || HasFatalFailure()) return;
    ASSERT_TRUE(trees_.load());
  }

  // The locale is given twice, to the thread's binding and to the request context, so that both
  // agree. The status and the JSON framing are checked here for every search, failures included,
  // so a caller that expects a failure must pass its status.
  boost::json::value search(const std::string& query, int wantStatus = 200, const char* locale = "en") {
    LocaleBinding bind(locale);
    http::Request req = test::getRequest("/api/search/items?" + query);
    test::attachContext(req, GetDB(), locale, GetConfig());
    http::Response res;
    test::behindContract(HandleAPISearchItems, RouteContract::visitor())(req, res);
    EXPECT_EQ(res.status, wantStatus) << query;
    EXPECT_EQ(res.headers.get("Content-Type"), "application/json; charset=utf-8");
    EXPECT_TRUE(res.body.ends_with("}\n"));
    return test::replyJSON(res);
  }

  // Kind and id together identify an entry, as items and articles have separate tables and ids.
  // The order is kept, so comparisons also check the ranking.
  static std::vector<std::string> kindsAndIDs(const boost::json::value& reply) {
    std::vector<std::string> out;
    for (const auto& e : reply.at("items").as_array()) {
      out.push_back(std::string(e.at("kind").as_string()) + ":" + std::to_string(e.at("id").as_int64()));
    }
    return out;
  }

  test::RepoTrees trees_;
};

TEST_F(CatalogueSearchSuggest, MatchesLiteralSubstrings) {
  struct Case {
    const char* query;
    std::vector<std::string> want;
  } cases[] = {
      {"q=50%25", {"item:1"}},                                   // not "Beta 50 percent off"
      {"q=0%25_", {"item:1"}},                                   // the underscore is no wildcard either
      {"q=k%5Cs", {"item:3"}},                                   // a backslash in the title
      {"q=O'Reilly", {"item:5"}},     {"q=NEEDLE", {"item:5"}},  // introductions match, in any letter case
      {"q=%20needle%20", {"item:5"}}, {"q=nothing-like-this", {}},
  };
  for (const Case& c : cases) {
    boost::json::value reply = search(c.query);
    EXPECT_TRUE(reply.at("ok").as_bool());
    EXPECT_EQ(kindsAndIDs(reply), c.want) << c.query;
    // A successful reply leaves the error member out altogether, even when nothing matched.
    EXPECT_FALSE(reply.as_object().contains("error"));
  }
}

// Item 300 + n is published at 20000 + n, so the newest eight run from 319 down to 312. The
// articles follow although 401 and 400 are newer than those items: kinds are not merged by date.
// 401 matches through its summary, 402 comes last with time 0, and the pending 403 is missing.
TEST_F(CatalogueSearchSuggest, EightItemsThenArticles) {
  boost::json::value reply = search("q=widget");
  EXPECT_EQ(kindsAndIDs(reply),
            (std::vector<std::string>{"item:319", "item:318", "item:317", "item:316", "item:315", "item:314",
                                      "item:313", "item:312", "article:401", "article:400", "article:402"}));
  EXPECT_EQ(reply.at("q").as_string(), "widget");

  const std::string secret = test::siteConfig().app.itemURLSecret;
  // The limit is shared between the kinds: 4 gives two of each, while 1 leaves room for a single
  // item.
  auto merged = searchPublishedContentByKeyword(*db, "widget", 4, "en", secret);
  ASSERT_TRUE(merged);
  EXPECT_EQ(merged->size(), 4u);  // two items, two articles
  auto one = searchPublishedContentByKeyword(*db, "widget", 1, "en", secret);
  ASSERT_TRUE(one);
  ASSERT_EQ(one->size(), 1u);  // one item, and the article that follows is cut
  EXPECT_EQ((*one)[0]["kind"].asString(), "item");
}

TEST_F(CatalogueSearchSuggest, QueryIsTrimmedAndCut) {
  boost::json::value reply = search("q=" + std::string(120, 'x'));
  // The echoed q is the text after the cut, 100 of the 120 characters sent.
  EXPECT_EQ(reply.at("q").as_string(), std::string(100, 'x'));
  // A search that finds nothing answers an empty array, whereas a blank query further down answers
  // null; clients can tell the two apart.
  EXPECT_TRUE(reply.at("items").as_array().empty());

  // Code points, not bytes: 120 Chinese characters are cut to 100.
  std::string han;
  // One percent-encoded character of three UTF-8 bytes; a cut at 100 bytes would split one in the
  // middle.
  for (int n = 0; n < 120; ++n) han += "%E4%B8%AD";
  std::string hundred;
  for (int n = 0; n < 100; ++n) hundred += "中";
  EXPECT_EQ(search("q=" + han).at("q").as_string(), hundred);

  for (const char* blank : {"q=%20%20%20", "q=", ""}) {
    boost::json::value empty = search(blank);
    EXPECT_TRUE(empty.at("ok").as_bool());
    EXPECT_EQ(empty.at("q").as_string(), "");
    EXPECT_TRUE(empty.at("items").is_null()) << blank;
  }
}

TEST_F(CatalogueSearchSuggest, SearchesTheVisitorsLanguageThenChinese) {
  // The English title wins where it is set; a blank translation falls back to the base text.
  EXPECT_EQ(kindsAndIDs(search("q=Delta%20English")), (std::vector<std::string>{"item:5"}));
  EXPECT_EQ(kindsAndIDs(search("q=gadgets")), (std::vector<std::string>{"article:401"}));
  EXPECT_EQ(kindsAndIDs(search("q=epsilon%20en")), (std::vector<std::string>{"item:6"}));
  // No English match: the Chinese rows are searched.
  boost::json::value zh = search("q=%E4%BC%8A%E6%99%AE");
  EXPECT_EQ(kindsAndIDs(zh), (std::vector<std::string>{"item:6"}));
  // The entry shows the Chinese title that matched, though the request's locale is English and
  // item 6 has an English title.
  EXPECT_EQ(zh.at("items").at(0).at("title").as_string(), "伊普西龙");
  // The locale value overrides the request's; an unknown one leaves the request's.
  EXPECT_EQ(kindsAndIDs(search("q=Delta%20English&locale=zh-cn")), (std::vector<std::string>{}));
  // The locale value is matched in any letter case, so EN selects English over the request's
  // zh-cn.
  EXPECT_EQ(kindsAndIDs(search("q=Delta%20English&locale=EN", 200, "zh-cn")), (std::vector<std::string>{"item:5"}));
  // With xx ignored the search stays in zh-cn, where the English title is not looked at: the
  // fallback goes to Chinese, not to English.
  EXPECT_EQ(kindsAndIDs(search("q=Delta%20English&locale=xx", 200, "zh-cn")), (std::vector<std::string>{}));
}

TEST_F(CatalogueSearchSuggest, EntriesCarryTheirTexts) {
  // The expected texts are built with T and Tf in the test body, which need a bound locale of
  // their own besides the one search() sets.
  LocaleBinding bind("en");
  boost::json::value solo = search("q=solo");
  const auto& item = solo.at("items").at(0).as_object();
  EXPECT_EQ(item.at("title").as_string(), "Solo thing");
  // The Markdown emphasis of the seeded intro is stripped. Here the intro is the subtitle and no
  // snippet is sent, while alpha below has an empty subtitle and its intro as the snippet.
  EXPECT_EQ(item.at("subtitle").as_string(), "Solo intro text");
  EXPECT_FALSE(item.contains("intro_snippet"));
  // Parts without a value vanish together with their separators: item 330 has no category, no
  // language and no downloads, which leaves the date and the paid mark.
  EXPECT_EQ(item.at("stats_line").as_string(), "1970-01-02 · " + T("search_stat_paid"));
  EXPECT_EQ(item.at("url").as_string(), "/soft/" + EncodePublicItemRef(330).value());

  boost::json::value alpha = search("q=alpha");
  const auto& first = alpha.at("items").at(0).as_object();
  EXPECT_EQ(first.at("subtitle").as_string(), "");
  EXPECT_EQ(first.at("intro_snippet").as_string(), "Alpha intro");
  // English readers get the dictionaries' English names.
  EXPECT_EQ(first.at("stats_line").as_string(), Tf("search_stat_category", "Web") + " · PHP · 1970-01-01 · " +
                                                    Tf("search_stat_downloads", 50) + " · " + T("search_stat_paid"));
  {
    // Rebinds for the expected strings only within this block, so the English expectations after
    // it are unaffected.
    LocaleBinding zh("zh-cn");
    EXPECT_EQ(search("q=alpha", 200, "zh-cn").at("items").at(0).at("stats_line").as_string(),
              Tf("search_stat_category", "网站") + " · PHP语言 · 1970-01-01 · " + Tf("search_stat_downloads", 50) +
                  " · " + T("search_stat_paid"));
  }

  boost::json::value guide = search("q=widget%20guide");
  const auto& article = guide.at("items").at(0).as_object();
  EXPECT_EQ(article.at("subtitle").as_string(), "How to build a widget");
  EXPECT_EQ(article.at("intro_snippet").as_string(), "How to build a widget");
  EXPECT_EQ(article.at("stats_line").as_string(),
            T("search_kind_article") + " · 1970-01-01 · " + Tf("search_stat_views", 12));
  EXPECT_EQ(article.at("url").as_string(), "/article/" + EncodePublicArticleRef(400).value());

  boost::json::value news = search("q=widget%20news");
  const auto& bare = news.at("items").at(0).as_object();
  EXPECT_EQ(bare.at("subtitle").as_string(), "");
  EXPECT_FALSE(bare.contains("intro_snippet"));
  // Article 402 has published_at 0, so the line has no date rather than 1970-01-01.
  EXPECT_EQ(bare.at("stats_line").as_string(), T("search_kind_article") + " · " + Tf("search_stat_views", 3));
  // An unknown key would come back as itself on both sides of the comparisons above, and they
  // would pass without proving anything.
  EXPECT_NE(T("search_stat_paid"), "search_stat_paid");  // the language pack holds the texts
}

TEST_F(CatalogueSearchSuggest, FailuresAnswerCannedReplies) {
  // Taking a joined table away makes the query fail while the connection stays usable.
  ASSERT_TRUE(db->UpdatePrepared("RENAME TABLE vt_article_i18n TO vt_article_i18n_off"));
  boost::json::value failed = search("q=widget", 500);
  // The name is restored before the reply is compared, so a mismatch cannot leave the table
  // missing.
  ASSERT_TRUE(db->UpdatePrepared("RENAME TABLE vt_article_i18n_off TO vt_article_i18n"));
  // The canned reply does not echo the query: q is empty although "widget" was searched.
  EXPECT_EQ(failed, boost::json::parse(R"({"error":"query","items":null,"ok":false,"q":""})"));

  // A route served without its database (never so in a running site) is a JSON failure.
  db.reset();
  ASSERT_TRUE(CloseDB());
  EXPECT_FALSE(search("q=widget", 500).at("success").as_bool());
}

// The methods the route takes are the table's; HEAD is answered like GET.
TEST_F(CatalogueSearchSuggest, HeadIsAnsweredLikeGet) {
  // Built by hand because search() sends GET and parses a body.
  http::Request req = test::getRequest("/api/search/items?q=widget");
  req.method = "HEAD";
  test::attachContext(req, GetDB(), "en", GetConfig());
  http::Response head;
  test::behindContract(HandleAPISearchItems, RouteContract::visitor())(req, head);
  EXPECT_EQ(head.status, 200);
}

}  // namespace
}  // namespace vt::catalogue
