/*
 * Tests the public browse and home pages of the catalogue against a seeded database. Requests
 * reach the code in two ways: through a route handler behind the visitor contract, where status,
 * headers and body are checked, or straight through the page view and page data functions, where
 * the values given to the templates are checked. Many tests are about kept values: they write
 * through the fixture's handle or through a second simulated process, then compare what is still
 * served with what a fresh read finds. Changed rows are put back by the test that changed them,
 * because the expected ids, counts and titles rest on the seeded rows.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "catalogue/browse_page.h"
#include "catalogue/browse_query.h"
#include "catalogue/browse_routes.h"
#include "catalogue/home.h"
#include "catalogue/item_lists.h"
#include "catalogue/public_page.h"
#include "catalogue/tag_cloud.h"
#include "catalogue_fixture.h"
#include "core/config/config_store.h"
#include "core/i18n/catalog.h"
#include "core/i18n/translate.h"
#include "core/refs/public_ref.h"
#include "core/settings/site_settings_snapshot.h"
#include "platform/base/json_encode.h"
#include "platform/base/utf8.h"
#include "support/held_off_path.h"
#include "support/request_context.h"
#include "support/text_contains.h"

namespace vt::catalogue {

using namespace vt::db;
using namespace vt::core;

namespace {

// Handlers and page records on the seeded catalogue, with the repository's templates.
class CataloguePages : public test::CatalogueDatabaseTest {
 protected:
  // The template check comes before the base SetUp, so a run without a source directory sets up no
  // database. The skip and fatal failure macros return just from the function they stand in, so a
  // base SetUp that gave up still comes back here and has to be asked about before the templates
  // are loaded.
  void SetUp() override {
    if (test::sourceDir().empty()) GTEST_SKIP() << "VANTREL_SOURCE_DIR is not set";
    CatalogueDatabaseTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    trees_.emplace();
    // A failed load is fatal, and gtest then does not run the test body, so no test meets
    // half-loaded templates.
    ASSERT_TRUE(trees_->load());
  }
  // The reverse of SetUp: the templates are dropped first, then the base takes down the database.
  // The reset does no harm when SetUp skipped before trees_ was filled.
  void TearDown() override {
    trees_.reset();
    CatalogueDatabaseTest::TearDown();
  }

  // Replaces the configuration for the rest of the test. It has to run before the request it is
  // meant for: call() and browseData() fetch GetConfig() anew on each use, but values already
  // returned were made under the earlier configuration.
  void useConfig(const Config& c) {
    config_.reset();
    config_.emplace(c);
  }
  // Starts from the standard test configuration and turns off the one flag, so an earlier
  // useConfig() in the same test is discarded rather than amended.
  void hideFilters() {
    Config c = test::siteConfig();
    c.app.showPublicBrowseFilters = false;
    useConfig(c);
  }

  // A handler behind the contract layer of a visitor route; the methods the route table declares
  // are tested through the table.
  using Handler = RouteHandler;
  // Runs one request the way a matched visitor route would: it binds the locale, fills in the
  // method and the path value, attaches the context, then calls the handler behind the contract.
  // No route table takes part, so the slug has to be handed over separately from the target and in
  // decoded form, as with target /category/%20 and slug " ".
  http::Response call(Handler handler, std::string target, std::string method = "GET",
                      std::optional<std::string> slug = std::nullopt, const char* locale = "en") {
    LocaleBinding bound(locale);
    http::Request req = test::getRequest(std::move(target));
    req.method = std::move(method);
    if (slug) req.pathValues.emplace_back("slug", *slug);
    // The context takes its database from GetDB() and not from the fixture's db, which is why a
    // test of the missing database has to close the process's handle as well as reset its own.
    test::attachContext(req, GetDB(), locale, GetConfig());
    http::Response res;
    test::behindContract(std::move(handler), RouteContract::visitor())(req, res);
    return res;
  }

  // The page's values as read through `on` (the site's handle unless given).
  Map browseData(const std::string& target, const char* locale = "en", SqlRunner* on = nullptr) {
    LocaleBinding bound(locale);
    http::Request req = test::getRequest(target);
    auto view = browsePageView(req, on ? *on : *db, GetConfig().get());
    // EXPECT and not ASSERT, since a function that returns a value cannot use the fatal macros.
    // After a failed read the caller receives an empty Map, and its own checks then fail too.
    EXPECT_TRUE(view) << target;
    // The title and subtitle passed here are the defaults. The filter names expected in titles
    // such as "PHP · Language · Resources" are therefore put in by browsePageData, from the view.
    return view ? browsePageData(req, *view, "browse",
                                 browseSEOFromApp(view->config, T("browse_page_title"), T("browse_page_sub"), ""))
                : Map{};
  }

  // Optional so that loading can wait until SetUp knows the source directory is set, and so that
  // TearDown can drop the templates ahead of the database.
  std::optional<test::RepoTrees> trees_;
};

// Old addresses and parameter names lead to one spelling of the list's address. In the row with
// catalog=%20c%20&q=1&cat=b both aliases become category, c is trimmed, b comes before c, and the
// keys come out in alphabetical order. A slug in the path replaces any category values in the
// query and takes its stored spelling, so TOOLS becomes Tools. Unknown, hidden and blank slugs are
// 404, not a redirect to an unfiltered list.
TEST_F(CataloguePages, RedirectsToTheBrowseList) {
  struct Case {
    Handler handler;
    const char* target;
    const char* slug;
    int status;
    const char* location;
  } cases[] = {
      {HandleSoftBrowse, "/soft", nullptr, 301, "/source"},
      {HandleSoftBrowse, "/soft?x=1", nullptr, 301, "/source?x=1"},
      {HandleSoftBrowse, "/soft/", nullptr, 404, ""},
      {HandleSoftBrowseUnified, "/source?cat=web", nullptr, 301, "/source?category=web"},
      {HandleSoftBrowseUnified, "/source?cat=", nullptr, 301, "/source"},
      {HandleSoftBrowseUnified, "/source?category=a&cat=b", nullptr, 301, "/source?category=a&category=b"},
      {HandleSoftBrowseUnified, "/source?catalog=%20c%20&q=1&cat=b", nullptr, 301, "/source?category=b&category=c&q=1"},
      {HandleSoftBrowseCategory, "/category/web?q=go&page=2", "web", 301, "/source?category=web&page=2&q=go"},
      {HandleSoftBrowseCategory, "/category/TOOLS", "TOOLS", 301, "/source?category=Tools"},
      {HandleSoftBrowseCategory, "/category/web?category=x&category=y", "web", 301, "/source?category=web"},
      {HandleSoftBrowseLang, "/lang/PHP", "PHP", 301, "/source?lang=php"},
      {HandleSoftBrowseDatabase, "/database/redis?type=1", "redis", 301, "/source?db=redis&type=1"},
      {HandleSoftBrowseCategory, "/category/nosuch", "nosuch", 404, ""},
      {HandleSoftBrowseCategory, "/category/hidden", "hidden", 404, ""},
      {HandleSoftBrowseCategory, "/category/%20", " ", 404, ""},
      {HandleSoftBrowseLang, "/lang/x'%20OR%201=1", "x' OR 1=1", 404, ""},
      {HandleSoftBrowseDatabase, "/database/gone", "gone", 404, ""},
  };
  for (const Case& c : cases) {
    // A null slug becomes nullopt, so call() adds no path value for that row. In the 404 rows the
    // empty location also asserts that no Location header is sent, as a missing header reads as an
    // empty string.
    http::Response res = call(c.handler, c.target, "GET", c.slug ? std::optional<std::string>(c.slug) : std::nullopt);
    EXPECT_EQ(res.status, c.status) << c.target;
    EXPECT_EQ(res.headers.get("Location"), c.location) << c.target;
  }
}

// With the filters hidden, a slug route drops its slug together with category, lang, db and type,
// and keeps page, q, tab and tag. An unknown slug such as nosuch redirects as well, where it would
// be a 404 with the filters shown.
TEST_F(CataloguePages, HiddenFiltersSendSlugRoutesToTheUnfilteredList) {
  hideFilters();
  EXPECT_EQ(call(HandleSoftBrowseCategory, "/category/web?q=go&page=2", "GET", "web").headers.get("Location"),
            "/source?page=2&q=go");
  EXPECT_EQ(call(HandleSoftBrowseLang, "/lang/nosuch?lang=1&db=2&type=1&tab=recommend&tag=a&tag=b", "GET", "nosuch")
                .headers.get("Location"),
            "/source?tab=recommend&tag=a&tag=b");
  EXPECT_EQ(call(HandleSoftBrowseDatabase, "/database/x", "GET", "x").headers.get("Location"), "/source");

  // The filters still apply on the list itself; only the panels go.
  Map data = browseData("/source?lang=php&category=web");
  // This reference points into data, so data must stay a named variable for as long as d is used.
  const Map& d = data["Data"].asMap();
  EXPECT_EQ(d.at("Total").asInt(), 1);
  // The chosen language is still resolved to its id, 1 for php, which is how the total comes down
  // to one item. Just the slugs meant for the panels are blank.
  EXPECT_EQ(d.at("MainLangFilter").asInt(), 1);
  EXPECT_EQ(d.at("MainLangSlug").asString(), "");
  EXPECT_EQ(d.at("DbSlug").asString(), "");
  // The panel lists are present but empty rather than left out: at() would throw on a missing key.
  for (const char* key : {"Categories", "Langs", "Dbs", "CategoryQuickLinks", "LangQuickLinks", "DbQuickLinks"}) {
    EXPECT_TRUE(d.at(key).asList().empty()) << key;
  }
  EXPECT_FALSE(d.at("ShowPublicBrowseFilters").asBool());
}

// The methods each route takes are the table's (tests/app/catalogue_routes_test.cpp).
TEST_F(CataloguePages, PathsAndHead) {
  // The handler checks the path itself: called directly with a longer path than /source, it
  // answers 404 instead of the list.
  EXPECT_EQ(call(HandleSoftBrowseUnified, "/source/x").status, 404);
  EXPECT_EQ(call(HandleUnknownPath, "/nosuch").status, 404);

  http::Response get = call(HandleSoftBrowseUnified, "/source");
  http::Response head = call(HandleSoftBrowseUnified, "/source", "HEAD");
  EXPECT_EQ(get.status, 200);
  EXPECT_EQ(head.status, 200);
  EXPECT_EQ(head.headers.get("Content-Type"), get.headers.get("Content-Type"));
  EXPECT_EQ(head.headers.get("Cache-Control"), "private, no-cache");
  EXPECT_EQ(call(HandleHome, "/", "HEAD").status, 200);
}

// A route served without its database (never so in a running site) is the failure page.
TEST_F(CataloguePages, WithoutDatabase) {
  LocaleBinding bound("en");
  // The fixture's handle is released first, then the process's own is closed. call() asks GetDB()
  // afterwards, so the handlers meet the closed state.
  db.reset();
  (void)CloseDB();
  for (auto [handler, target] :
       {std::pair<Handler, const char*>{HandleSoftBrowseUnified, "/source"}, {HandleHome, "/"}}) {
    http::Response res = call(handler, target);
    EXPECT_EQ(res.status, 500) << target;
    EXPECT_NE(res.body.find(T("error_internal_title")), std::string::npos) << target;
  }
  // A slug that cannot be looked up is a failure and not an unknown slug, so the answer is 500 and
  // not 404.
  EXPECT_EQ(call(HandleSoftBrowseLang, "/lang/php", "GET", "php").status, 500);
}

TEST_F(CataloguePages, LinksKeepOtherChoicesAndDropPageAndRanktab) {
  // Page 3 of a list without matches: the total is 0 yet the page count stays 1. The asked page is
  // kept as it is, so there is a previous link, to page 2, and no next one.
  Map page = browseData("/source?page=3&ranktab=soft&q=x");
  Map d = page["Data"].asMap();
  // Pins the number of values handed to the template. Whoever adds or removes one in
  // browsePageData has to change this figure too.
  EXPECT_EQ(d.size(), 46u);
  EXPECT_EQ(d.at("URLPrev").asString(), "/source?page=2&q=x");
  EXPECT_EQ(d.at("URLNext").asString(), "");
  EXPECT_EQ(d.at("Total").asInt(), 0) << "no item matches x";
  EXPECT_EQ(d.at("TotalPages").asInt(), 1);
  EXPECT_TRUE(d.at("HasPrev").asBool());
  EXPECT_EQ(d.at("URLTabRecommend").asString(), "/source?q=x&tab=recommend");
  EXPECT_EQ(d.at("URLTypeSoft").asString(), "/source?q=x&type=2");
  EXPECT_EQ(d.at("URLCatAll").asString(), "/source?q=x");
  EXPECT_EQ(d.at("URLTagClear").asString(), "/source?q=x");
  // The base from which links are made holds q as a list of values, while ranktab is absent from
  // it and reads as null.
  EXPECT_EQ(d.at("QueryBase")["q"].asList(), (List{"x"}));
  EXPECT_TRUE(d.at("QueryBase")["ranktab"].isNull());
  for (const Value& link : d.at("CategoryQuickLinks").asList()) {
    EXPECT_FALSE(test::contains(link["url"].asString(), "page=")) << link["url"].asString();
    EXPECT_FALSE(test::contains(link["url"].asString(), "ranktab")) << link["url"].asString();
  }

  // Copied into d, since the Map that browseData returns is a temporary and is gone at the end of
  // this statement. A reference here would dangle.
  d = browseData("/source?page=2&q=Filler")["Data"].asMap();
  EXPECT_EQ(d.at("URLPrev").asString(), "/source?page=1&q=Filler");
  EXPECT_EQ(d.at("URLNext").asString(), "/source?page=3&q=Filler");
  ASSERT_EQ(d.at("PageNav").asList().size(), 3u);
  // The numbered link to the first page leaves page out, while the previous link from page 2
  // spells out page=1. Both forms are expected.
  EXPECT_EQ(d.at("PageNav").asList()[0]["url"].asString(), "/source?q=Filler");
}

// Every link once copied the whole query: a request of junk values grew into a page many times
// its size.
TEST_F(CataloguePages, LinksCarryOnlyTheValuesThePageReads) {
  // Builds a query of 27088 bytes: 18 for the start, 25780 for the 2000 junk pairs and 1290 for
  // the 100 categories. The size limit further down then comes to 4 * 27088 + 200000 = 308352
  // bytes, which a page repeating the query in each of its many links would exceed.
  std::string target = "/source?q=x&type=2";
  for (int i = 0; i < 2000; ++i) target += "&junk" + std::to_string(i) + "=" + std::to_string(i);
  for (int i = 0; i < 100; ++i) target += "&category=c" + std::to_string(i);
  Map d = browseData(target)["Data"].asMap();
  const std::string tab = d.at("URLTabRecommend").asString();
  EXPECT_TRUE(tab.starts_with("/source?category=c0&category=c1&")) << tab;
  EXPECT_TRUE(tab.ends_with("&q=x&tab=recommend&type=2")) << tab;
  EXPECT_FALSE(test::contains(tab, "junk"));
  // Counting from c0, c32 is the thirty-third category value. The text cannot match a longer value
  // by accident, because the numbers stop at 99.
  EXPECT_FALSE(test::contains(tab, "category=c32")) << "the category values are bounded";

  http::Response res = call(HandleSoftBrowseUnified, target);
  ASSERT_EQ(res.status, 200);
  EXPECT_FALSE(test::contains(res.body, "junk"));
  EXPECT_LT(res.body.size(), 4 * target.size() + 200000) << "the page does not multiply the request";
}

TEST_F(CataloguePages, AKeywordOfInvalidUTF8KeepsThePageValid) {
  // FF can stand nowhere in UTF-8, and C3 opens a two-byte sequence that 28, an opening bracket,
  // cannot continue. The body must be valid as a whole and still show the readable part of the
  // keyword.
  http::Response res = call(HandleSoftBrowseUnified, "/source?q=ab%FF%C3%28cd");
  ASSERT_EQ(res.status, 200);
  EXPECT_TRUE(utf8::valid(res.body));
  EXPECT_TRUE(test::contains(res.body, "ab\xEF\xBF\xBD")) << "invalid bytes are shown as U+FFFD";
}

TEST_F(CataloguePages, FirstAndOnlyPageHasNoPager) {
  Map page = browseData("/source");
  Map d = page["Data"].asMap();
  // The two "all" links differ in form when nothing is chosen: the type link keeps its question
  // mark, the category link does not. The test holds both as they are.
  EXPECT_EQ(d.at("URLTypeAll").asString(), "/source?");
  EXPECT_EQ(d.at("URLCatAll").asString(), "/source");
  EXPECT_EQ(d.at("Items").asList().size(), 8u);
  EXPECT_EQ(d.at("RankingSource").asList().size(), 3u);
  EXPECT_EQ(d.at("RankingSource").asList()[0]["Title"].asString(), "Gamma back\\slash");
  EXPECT_EQ(d.at("RankingSoftware").asList().size(), 20u) << "at most 20 entries";
  EXPECT_EQ(d.at("RankingSoftware").asList()[0]["Title"].asString(), "Beta 50 percent off");

  // Few enough items match both filters to fit on one page, so both neighbour links are empty and
  // the page list has no entries, not even one for the page itself.
  d = browseData("/source?category=web&type=1")["Data"].asMap();
  EXPECT_EQ(d.at("TotalPages").asInt(), 1);
  EXPECT_FALSE(d.at("HasPrev").asBool());
  EXPECT_FALSE(d.at("HasNext").asBool());
  EXPECT_EQ(d.at("URLPrev").asString(), "");
  EXPECT_EQ(d.at("URLNext").asString(), "");
  EXPECT_TRUE(d.at("PageNav").asList().empty());
}

TEST_F(CataloguePages, PanelsMarkTheChoicesAndTitlesNameThem) {
  // page is a named variable because d refers into it. It is assigned anew further down, after
  // which d must not be used.
  Map page = browseData("/source?category=web&category=Tools");
  const Map& d = page["Data"].asMap();
  std::vector<std::string> active;
  for (const Value& link : d.at("CategoryQuickLinks").asList()) {
    if (link["active"].asBool()) active.push_back(link["slug"].asString());
    if (link["slug"].asString() == "web") {
      // With web and Tools both chosen, the link of web leads to web alone: a panel link replaces
      // the chosen categories instead of adding to them or taking one away.
      EXPECT_EQ(link["url"].asString(), "/source?category=web");
    }
  }
  EXPECT_EQ(active, (std::vector<std::string>{"web", "Tools"}));
  EXPECT_EQ(d.at("CatSel")["web"], Value(true));
  EXPECT_EQ(d.at("CategoryQuickLinks").asList().size(), 3u) << "hidden and blank-slug rows are left out";
  // A category names the title when it is the single one chosen, as the request for category=web
  // further down shows.
  EXPECT_EQ(page["Title"].asString(), "Resources · Test Site") << "two categories keep the default title";
  EXPECT_EQ(page["Keywords"].asString(), page["Title"].asString());

  page = browseData("/source?lang=go", "en");
  EXPECT_EQ(page["Title"].asString(), "Go语言 · Language · Resources · Test Site")
      << "no English name: the Chinese one";
  page = browseData("/source?lang=php", "en");
  EXPECT_EQ(page["Title"].asString(), "PHP · Language · Resources · Test Site");
  EXPECT_EQ(page["Data"]["MainLangSlug"].asString(), "php");
  bool phpActive = false;
  for (const Value& link : page["Data"]["LangQuickLinks"].asList()) {
    if (link["slug"].asString() == "php") {
      phpActive = link["active"].asBool();
      // The key is name_zh, yet it carries the name to show in the request's language. On the
      // English page that is PHP and not PHP语言.
      EXPECT_EQ(link["name_zh"].asString(), "PHP");
    }
  }
  EXPECT_TRUE(phpActive);
  page = browseData("/source?lang=php", "zh-cn");
  EXPECT_EQ(page["Title"].asString(), "PHP语言 · 语言 · 资源库 · Test Site");

  EXPECT_TRUE(test::contains(call(HandleSoftBrowseUnified, "/source?lang=php").body,
                             "<title>PHP · Language · Resources · Test Site</title>"))
      << "the page title carries the site name once";

  page = browseData("/source?category=web");
  EXPECT_EQ(page["Title"].asString(), "Web · Resources · Test Site") << "the English page names it in English";
  page = browseData("/source?category=web", "zh-cn");
  // Two Chinese characters of three bytes each in UTF-8 make the 6 bytes compared.
  EXPECT_EQ(page["Title"].asString().substr(0, 6), "网站");
  // The filter may be given as an id: 2 is looked up, and the page then has the slug redis and the
  // name Redis.
  page = browseData("/source?db=2");
  EXPECT_EQ(page["Title"].asString(), "Redis · Database · Resources · Test Site");
  EXPECT_EQ(page["Data"]["DbSlug"].asString(), "redis");
  // The tag is found whatever its case, and the title shows the stored label, Web Dev, not the
  // spelling in the request. The keyword, tab and type chosen beside it do not enter the title.
  page = browseData("/source?tag=WEB%20DEV&q=z&tab=recommend&type=1");
  EXPECT_EQ(page["Title"].asString(), "Web Dev · Tag · Resources · Test Site");
  EXPECT_EQ(page["SEO"]["OgDescription"].asString(), "Source code and software shared by the community, newest first.");
  EXPECT_EQ(page["NavBrowseActiveTab"].asString(), "recommend");
  EXPECT_EQ(page["NavSearchQuery"].asString(), "z");

  // Starts out false, so a cloud without the entry fails the check just as an entry that is not
  // marked does.
  bool webDevActive = false;
  for (const Value& tag : page["Data"]["TagCloud"].asList()) {
    if (tag["Key"].asString() == "web dev") webDevActive = tag["Active"].asBool();
  }
  EXPECT_TRUE(webDevActive);
}

// Every kept value of the page aged at once, and its re-reads held until the test runs them on a
// thread of their own, where no request's locale is bound: meanwhile the aged values are served,
// and afterwards the page in either language is the one a fresh read on the request's path makes.
TEST_F(CataloguePages, AgedValuesAreServedWhileReadAgainOffThePathInEitherLanguage) {
  // With a maximum age of zero, a kept value counts as aged the next time it is asked for, without
  // waiting for the clock.
  db->kept()->setMaxAge(std::chrono::milliseconds(0));
  test::HeldOffPath offPath(db->kept()->offPath());
  const char* targets[] = {"/source?lang=php", "/source?lang=go", "/source?category=web&db=2", "/source?tag=web%20dev"};
  const char* locales[] = {"en", "zh-cn"};
  // Title and list values (the rest holds the request's own), as text a failure shows.
  auto page = [&](const char* target, const char* locale, SqlRunner* on = nullptr) {
    Map read = browseData(target, locale, on);
    return encodeJSON(Value(Map{{"Title", read["Title"]}, {"Data", read["Data"]}}));
  };
  // The first round fills the kept values and records what was served. Keys join locale and
  // target, as in "en/source?lang=php".
  std::map<std::string, std::string> served;
  for (const char* target : targets) {
    for (const char* locale : locales) served[std::string(locale) + target] = page(target, locale);
  }
  ASSERT_TRUE(test::contains(served["en/source?lang=php"], "\"PHP · Language · Resources · Test Site\""));

  // Written behind this process's back (never delivered): only a whole read finds it.
  test::OtherProcess other = otherProcess();
  const struct {
    const char* write;
    const char* undo;
  } writes[] = {
      {"UPDATE vt_dict_code_langs SET name_en = 'PHP 8', name_zh = 'PHP八' WHERE id = 1",
       "UPDATE vt_dict_code_langs SET name_en = 'PHP', name_zh = 'PHP语言' WHERE id = 1"},
      {"UPDATE vt_items SET title = 'Alpha renamed' WHERE id = 1",
       "UPDATE vt_items SET title = 'Alpha 50%_off deal' WHERE id = 1"},
      {"UPDATE vt_item_tags SET tag = 'Web Development' WHERE tag_key = 'web dev'",
       "UPDATE vt_item_tags SET tag = 'Web Dev' WHERE tag_key = 'web dev'"},
  };
  // Restores the rows from a destructor, so it happens even when an ASSERT leaves the test early.
  // It holds a reference to other and therefore has to be declared after it, to be destroyed
  // before it, and ahead of the writes it undoes.
  struct Undo {
    test::OtherProcess& other;
    const decltype(writes)& all;
    ~Undo() {
      for (const auto& w : all) EXPECT_TRUE(other.db().UpdatePrepared(w.undo)) << w.undo;
    }
  } undo{other, writes};
  for (const auto& w : writes) ASSERT_TRUE(other.db().UpdatePrepared(w.write)) << w.write;

  for (const auto& [key, before] : served) {
    // The first slash parts the key again: in "zh-cn/source?lang=go" it stands at 5, leaving the
    // locale before it and the target from the slash on.
    const std::size_t slash = key.find('/');
    EXPECT_EQ(page(key.c_str() + slash, key.substr(0, slash).c_str()), before) << key << ": the aged values, at once";
  }
  // Re-reads must be waiting at this point. Without them the aged values above would have been
  // served with nothing on its way to replace them.
  ASSERT_GT(offPath.waiting(), 0u);
  // Joining at once means the re-reads have finished before the next page is read, so the
  // comparisons below do not race with them.
  std::thread([&] { offPath.runQueued(); }).join();

  for (const char* target : targets) {
    for (const char* locale : locales) {
      SCOPED_TRACE(std::string(locale) + target);
      // The right-hand page is read through the other process's handle, on this thread with the
      // locale bound, and serves as the measure for what the unbound thread produced.
      EXPECT_EQ(page(target, locale), page(target, locale, &other.db())) << "what the re-reads found";
    }
  }
  EXPECT_EQ(browseData("/source?lang=php", "en")["Title"].asString(), "PHP 8 · Language · Resources · Test Site");
  EXPECT_EQ(browseData("/source?lang=php", "zh-cn")["Title"].asString(), "PHP八 · 语言 · 资源库 · Test Site");
  EXPECT_EQ(browseData("/source?tag=web%20dev", "en")["Title"].asString(),
            "Web Development · Tag · Resources · Test Site");
  EXPECT_EQ(browseData("/source?lang=php", "en")["Data"]["Items"].asList().at(0)["Title"].asString(), "Alpha renamed");
}

// The panels' links are kept with the dictionaries: requests that alternate their choices each
// get links that mark their own choice and carry their own values.
TEST_F(CataloguePages, KeptPanelLinksFollowEachRequestsChoices) {
  // The language choice changes from row to row and the first target returns at the end, so a link
  // left over from an earlier request would show up as a wrong mark or address. The mysql link has
  // to add db=mysql to the row's own values, for example lang=php and q=x, in alphabetical order.
  struct Case {
    const char* target;
    std::vector<std::string> activeLangs;
    const char* mysqlURL;
  } cases[] = {
      {"/source?lang=php", {"php"}, "/source?db=mysql&lang=php"},
      {"/source", {}, "/source?db=mysql"},
      {"/source?lang=php&q=x", {"php"}, "/source?db=mysql&lang=php&q=x"},
      {"/source?lang=go", {"go"}, "/source?db=mysql&lang=go"},
      {"/source?lang=php", {"php"}, "/source?db=mysql&lang=php"},
  };
  for (const Case& c : cases) {
    Map page = browseData(c.target);
    std::vector<std::string> active;
    for (const Value& link : page["Data"]["LangQuickLinks"].asList()) {
      if (link["active"].asBool()) active.push_back(link["slug"].asString());
    }
    EXPECT_EQ(active, c.activeLangs) << c.target;
    // Stays empty when the panel has no mysql link, which then fails the comparison instead of
    // passing unnoticed.
    std::string mysql;
    for (const Value& link : page["Data"]["DbQuickLinks"].asList()) {
      if (link["slug"].asString() == "mysql") mysql = link["url"].asString();
    }
    EXPECT_EQ(mysql, c.mysqlURL) << c.target;
  }
}

// A dictionary or tag name that cannot be read is a logged 500, never a page without its filter
// panels or with the default title.
TEST_F(CataloguePages, AFailedNameReadIsAnError) {
  // Each row breaks one read: the English language names for the panels, the Chinese database
  // names with a database chosen, and the label of a chosen tag.
  const struct {
    const char* table;
    const char* column;
    const char* target;
  } cases[] = {
      {"vt_dict_code_langs", "name_en", "/source"},
      {"vt_dict_databases", "name_zh", "/source?db=2"},
      {"vt_item_tags", "tag", "/source?tag=web%20dev"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.table);
    // Renaming a column makes a query that names it fail while the table and its rows stay. The
    // ASSERT leaves just this lambda, so the test goes on after a failed rename.
    auto rename = [&](std::string_view from, std::string_view to) {
      ASSERT_TRUE(db->UpdatePrepared(std::string("ALTER TABLE ") + c.table + " RENAME COLUMN " + std::string(from) +
                                     " TO " + std::string(to)));
    };
    rename(c.column, std::string(c.column) + "_gone");
    LocaleBinding bound("en");
    auto page = browsePageView(test::getRequest(c.target), *db, GetConfig().get());
    http::Response res = call(HandleSoftBrowseUnified, c.target);
    // The column gets its name back before the results are checked. Both outcomes are already held
    // in page and res.
    rename(std::string(c.column) + "_gone", c.column);
    EXPECT_FALSE(page.has_value());
    EXPECT_EQ(res.status, 500);
  }
}

TEST_F(CataloguePages, TitleGetsTheSiteNameOnce) {
  // The four cases in turn: a blank title becomes the site's name, a title that already contains
  // the name gets no second one, a blank description falls back to the site's, and an image that
  // is given is taken as it stands.
  EXPECT_EQ(browseSEOFromApp(GetConfig().get(), "  ", "", "")["OgTitle"].asString(), "Test Site");
  EXPECT_EQ(browseSEOFromApp(GetConfig().get(), "About Test Site", "d", "")["OgTitle"].asString(), "About Test Site");
  EXPECT_EQ(browseSEOFromApp(GetConfig().get(), "X", " ", "img")["OgDescription"].asString(), "A site for tests.");
  EXPECT_EQ(browseSEOFromApp(GetConfig().get(), "X", " ", "img")["OgImage"].asString(), "img");
}

TEST_F(CataloguePages, TagCloudCountsPublishedItemsOnly) {
  // Item 1 already carries the tag go. Of the two rows added here, item 3 is published and item 4
  // is pending, so the cloud has to count 1 + 1 = 2.
  ASSERT_TRUE(
      db->InsertPrepared("INSERT INTO vt_item_tags (item_id, tag, tag_key) VALUES (4, 'Go', 'go'), (3, 'GO ', 'go')"));
  // The argument is the chosen tag. GO has to match the key go for the entry to be marked active.
  List cloud = browseTagCloud(*db, "GO").value();
  // The added rows go before any check can end the test. The cloud has been read into a variable
  // by then, so this does not alter what is checked.
  ASSERT_TRUE(db->DeletePrepared("DELETE FROM vt_item_tags WHERE item_id IN (3, 4)"));
  ASSERT_FALSE(cloud.empty());
  EXPECT_EQ(cloud[0]["Key"].asString(), "go");
  EXPECT_EQ(cloud[0]["Count"].asInt(), 2) << "the pending item's tag is not counted";
  EXPECT_EQ(cloud[0]["URL"].asString(), "/source?tag=go");
  EXPECT_TRUE(cloud[0]["Active"].asBool());
}

// A filter or cloud whose read fails is an error: never a list widened to every item or an
// empty cloud. Each read runs afresh (renaming a table is a change of everything kept).
TEST_F(CataloguePages, FailedFilterAndCloudReadsAreErrors) {
  // Returns true when the read fails while the table is renamed away. The read is passed as a
  // callable so that it runs between the two renames, and the table is back before the caller
  // looks at the result.
  auto withoutTable = [&](const std::string& table, auto read) {
    EXPECT_TRUE(db->UpdatePrepared("RENAME TABLE " + table + " TO " + table + "_away"));
    const bool failed = !read();
    EXPECT_TRUE(db->UpdatePrepared("RENAME TABLE " + table + "_away TO " + table));
    return failed;
  };
  const struct {
    const char* table;
    const char* query;
  } filters[] = {
      {"vt_dict_code_langs", "lang=go"}, {"vt_dict_databases", "db=1"}, {"vt_dict_categories", "category=web"}};
  for (const auto& c : filters) {
    EXPECT_TRUE(withoutTable(c.table, [&] { return readBrowseRequest(*db, http::Values::parse(c.query)).has_value(); }))
        << c.query;
    // The same query succeeds once the table is back, which ties the failure above to the missing
    // table and not to the query itself.
    EXPECT_TRUE(readBrowseRequest(*db, http::Values::parse(c.query)).has_value()) << c.query;
  }
  EXPECT_TRUE(withoutTable("vt_item_tags", [&] { return browseTagCloud(*db, "").has_value(); }));
}

// The cloud is kept between requests: a write through this process shows on the next one, a
// write through another process once its change reaches this one through the feed.
TEST_F(CataloguePages, TagCloudFollowsWritesOfEveryProcess) {
  // A tag missing from the cloud counts as 0, so the steps below can be stated relative to the
  // count at the start.
  auto countOf = [&](std::string_view key) -> int64_t {
    const List cloud = browseTagCloud(*db, "").value();
    for (const Value& tag : cloud) {
      if (tag["Key"].asString() == key) return tag["Count"].asInt();
    }
    return 0;
  };
  const int64_t before = countOf("alpha");
  ASSERT_TRUE(db->InsertPrepared("INSERT INTO vt_item_tags (item_id, tag, tag_key) VALUES (2, 'Alpha', 'alpha')"));
  EXPECT_EQ(countOf("alpha"), before + 1) << "this process's write";

  test::OtherProcess other = otherProcess();
  ASSERT_TRUE(other.db().DeletePrepared("DELETE FROM vt_item_tags WHERE item_id = 2 AND tag_key = 'alpha'"));
  // The row is already deleted in the database, so a count still one higher can come just from the
  // kept cloud.
  EXPECT_EQ(countOf("alpha"), before + 1) << "kept until the other process's change arrives";
  other.deliver();
  EXPECT_EQ(countOf("alpha"), before);
}

// Card rows and rankings are kept between requests, but their links are made per request under the
// request's configuration: a saved secret changes every link at once.
TEST_F(CataloguePages, KeptListsLinkUnderTheCurrentSecret) {
  // Both rounds show the same items and differ in the secret alone. Each expected link is made
  // here from the entry's id, so a link kept from the first round fails in the second.
  for (const char* secret : {"vantrel_first_secret_for_kept_list_links", "vantrel_second_secret_for_kept_list_links"}) {
    Config c = test::siteConfig();
    c.app.itemURLSecret = secret;
    useConfig(c);
    const Map data = browseData("/source")["Data"].asMap();
    // Counts the links compared, since three empty lists would otherwise pass without a single
    // check.
    size_t links = 0;
    for (const char* list : {"Items", "RankingSource", "RankingSoftware"}) {
      for (const Value& entry : data.at(list).asList()) {
        const std::string ref = encodePublicRef(RefKind::Item, entry["ID"].asInt(), secret).value();
        EXPECT_EQ(entry["DetailURL"].asString(), "/soft/" + ref) << list << " " << secret;
        ++links;
      }
    }
    EXPECT_GT(links, 0u);
  }
}

// One kept card row makes a card per locale and filter flag: requests that alternate them each
// get their own labels and columns, whichever came first.
TEST_F(CataloguePages, KeptCardsAreMadePerLocaleAndFilterFlag) {
  // The first combination returns at the end, after the other three have been made, to show that
  // none of them has taken its place.
  struct Case {
    const char* locale;
    bool showFilters;
  } cases[] = {{"en", true}, {"zh-cn", true}, {"en", false}, {"zh-cn", false}, {"en", true}};
  for (const Case& c : cases) {
    Config config = test::siteConfig();
    config.app.showPublicBrowseFilters = c.showFilters;
    useConfig(config);
    Map page = browseData("/source", c.locale);
    std::map<int64_t, Value> byID;
    for (const Value& card : page["Data"]["Items"].asList()) byID[card["ID"].asInt()] = card;
    // Checked before indexing, because operator[] on a std::map would insert an empty value for an
    // item that is not there.
    ASSERT_TRUE(byID.contains(1) && byID.contains(5)) << c.locale;
    EXPECT_EQ(byID[5]["ItemTypeLabel"].asString(), TLocale(c.locale, "item_type_software")) << c.locale;
    // Item 1 has a database, so its database column is filled exactly when the filters are shown.
    EXPECT_EQ(byID[1]["DbsCSV"].asString().empty(), !c.showFilters) << c.locale << " " << c.showFilters;
  }
  // If both languages had the same label, the label check above could not tell a card of the wrong
  // locale.
  EXPECT_NE(TLocale("en", "item_type_software"), TLocale("zh-cn", "item_type_software"));
}

// The list cards, the rankings and the dictionaries are kept between requests. Written behind
// the process's back (another process whose changes have not arrived), each shows once this
// process commits a change it follows: the cards follow their item's rows and figures and the
// dictionaries, the rankings every item's rows and figures, the dictionaries only themselves.
TEST_F(CataloguePages, KeptListsAndDictionariesFollowTheChangesTheyAreReadFrom) {
  LocaleBinding bound("en");
  // Reads the likes of item 6 from its card on the first page. The -1 marks a missing card and
  // cannot be mistaken for a count.
  auto latestLikes = [&] {
    Map page = browseData("/source");
    for (const Value& card : page["Data"]["Items"].asList()) {
      if (card["ID"].asInt() == 6) return card["LikeCount"].asInt();
    }
    return int64_t{-1};
  };
  auto topSoftware = [&] {
    List top = browseRankingTop(*db, 2, 1, "en", test::siteConfig().app.itemURLSecret).value();
    return top.empty() ? int64_t{0} : top[0]["ID"].asInt();
  };
  auto phpName = [&] {
    Map page = browseData("/source");
    for (const Value& link : page["Data"]["LangQuickLinks"].asList()) {
      if (link["slug"].asString() == "php") return link["name_zh"].asString();
    }
    return std::string("(none)");
  };
  // This process's own changes, one group each, that leave the shown values as they were.
  auto touch = [&](const char* sql, const db::WriteNote& note) {
    ASSERT_TRUE(db->UpdatePrepared(sql, {}, note)) << sql;
  };
  struct Case {
    const char* what;
    std::function<void()> change;
    // Says which of the three groups must show the other process's writes after the change. A vote
    // on item 2, for instance, renews the rankings, but neither the card of item 6 nor the
    // dictionaries.
    bool cards, rankings, dictionaries;
  } cases[] = {
      {"a vote on item 6",
       [&] {
         touch("UPDATE vt_items SET dislike_count = dislike_count + 1 WHERE id = 6", db::WriteNote::ofItemCounters(6));
       },
       true, true, false},
      {"a vote on item 2",
       [&] {
         touch("UPDATE vt_items SET dislike_count = dislike_count + 1 WHERE id = 2", db::WriteNote::ofItemCounters(2));
       },
       false, true, false},
      {"an edit of item 6",
       [&] { touch("UPDATE vt_items SET updated_at = updated_at + 1 WHERE id = 6", db::WriteNote::ofItem(6)); }, true,
       true, false},
      {"a dictionary edit", [&] { touch("UPDATE vt_dict_os SET sort_order = sort_order + 1 WHERE id = 1", {}); }, true,
       false, true},
  };
  for (const Case& c : cases) {
    const int64_t likes = latestLikes();
    ASSERT_EQ(topSoftware(), 2);
    ASSERT_EQ(phpName(), "PHP");
    {
      test::OtherProcess other = otherProcess();
      // One hidden write per group: five more likes on the card of item 6, enough downloads to
      // lift item 5 over item 2 at the top of the software ranking, and a new name for php.
      for (const char* sql : {"UPDATE vt_items SET like_count = like_count + 5 WHERE id = 6",
                              "UPDATE vt_items SET download_count = 1000 WHERE id = 5",
                              "UPDATE vt_dict_code_langs SET name_en = 'PHP 8' WHERE id = 1"}) {
        ASSERT_TRUE(other.db().UpdatePrepared(sql)) << sql;
      }
      EXPECT_EQ(latestLikes(), likes) << c.what << ": kept";
      EXPECT_EQ(topSoftware(), 2) << c.what << ": kept";
      EXPECT_EQ(phpName(), "PHP") << c.what << ": kept";
      // Up to here the three groups still show their old values. This one commit is what separates
      // them.
      c.change();
      EXPECT_EQ(latestLikes(), c.cards ? likes + 5 : likes) << c.what;
      EXPECT_EQ(topSoftware(), c.rankings ? 5 : 2) << c.what;
      EXPECT_EQ(phpName(), c.dictionaries ? "PHP 8" : "PHP") << c.what;
      // The rows are restored before anything is delivered, so what is read again after the
      // delivery is the starting state, and the next case can again expect item 2 and PHP.
      for (const char* sql : {"UPDATE vt_items SET like_count = like_count - 5 WHERE id = 6",
                              "UPDATE vt_items SET download_count = 5 WHERE id = 5",
                              "UPDATE vt_dict_code_langs SET name_en = 'PHP' WHERE id = 1"}) {
        ASSERT_TRUE(other.db().UpdatePrepared(sql)) << sql;
      }
      other.deliver();
    }
  }
}

// Every filter set's list is kept: a write through this process shows in the next page; one
// through another process once its change arrives.
TEST_F(CataloguePages, KeptBrowseListsFollowWritesOfEveryProcess) {
  // Returns the ids on the page with the list's total behind them, so comparing two results also
  // catches a changed total when the visible ids are equal.
  auto firstIDs = [&](const std::string& target) {
    std::vector<int64_t> ids;
    Map page = browseData(target);
    for (const Value& card : page["Data"]["Items"].asList()) ids.push_back(card["ID"].asInt());
    ids.push_back(page["Data"]["Total"].asInt());  // the total last
    return ids;
  };
  auto offline = [&](const std::vector<int64_t>& ids) {
    for (int64_t id : {1, 3, 6}) {
      // The search stops before the last element, because that is the total, which could happen to
      // be 1, 3 or 6.
      EXPECT_EQ(std::find(ids.begin(), ids.end() - 1, id), ids.end() - 1) << id << " is offline";
    }
  };
  for (const char* target : {"/source", "/source?lang=php", "/source?category=web&page=1", "/source?db=mysql",
                             "/source?q=epsilon", "/source?type=1&tab=recommend"}) {
    const std::vector<int64_t> before = firstIDs(target);
    ASSERT_TRUE(db->UpdatePrepared("UPDATE vt_items SET status = 1 WHERE id IN (1, 3, 6)"));
    const std::vector<int64_t> own = firstIDs(target);
    ASSERT_TRUE(db->UpdatePrepared("UPDATE vt_items SET status = 2 WHERE id IN (1, 3, 6)"));
    // Items 1, 3 and 6 are chosen so that each target loses something. Without a difference the
    // later comparisons would say nothing about renewal.
    EXPECT_NE(own, before) << target;
    offline(own);
    ASSERT_EQ(firstIDs(target), before) << target;

    test::OtherProcess other = otherProcess();
    ASSERT_TRUE(other.db().UpdatePrepared("UPDATE vt_items SET status = 1 WHERE id IN (1, 3, 6)"));
    EXPECT_EQ(firstIDs(target), before) << target << ": kept until the change arrives";
    other.deliver();
    // Read before the rows are restored, then compared with own: a delivered change has to give
    // the same list as the process's own write did.
    const std::vector<int64_t> delivered = firstIDs(target);
    ASSERT_TRUE(other.db().UpdatePrepared("UPDATE vt_items SET status = 2 WHERE id IN (1, 3, 6)"));
    other.deliver();
    EXPECT_EQ(delivered, own) << target;
    EXPECT_EQ(firstIDs(target), before) << target;
  }
}

// A change of one item renews only the lists it stands in or comes in: the others stay kept
// without being read again (a change behind their back stays unseen), while the item's own
// lists show it at once.
TEST_F(CataloguePages, AChangeOfAnItemRenewsOnlyItsOwnLists) {
  auto ids = [&](const std::string& target) {
    std::vector<int64_t> out;
    Map page = browseData(target);
    for (const Value& card : page["Data"]["Items"].asList()) out.push_back(card["ID"].asInt());
    return out;
  };
  auto listed = [](const std::vector<int64_t>& list, int64_t id) { return std::ranges::find(list, id) != list.end(); };
  // Item 1: php, category web, database mysql. Item 2: go, category Tools.
  ASSERT_TRUE(listed(ids("/source?lang=go"), 2));
  ASSERT_TRUE(listed(ids("/source?db=mysql"), 1));
  test::OtherProcess other = otherProcess();
  // A probe: item 2 is now offline in the database but this process has not been told. If the list
  // of lang=go were read again, the item would vanish from it.
  ASSERT_TRUE(other.db().UpdatePrepared("UPDATE vt_items SET status = 4 WHERE id = 2"));  // not delivered

  // Item 1 taken offline through this process, the way the back office does it.
  ASSERT_TRUE(db->UpdatePrepared("UPDATE vt_items SET status = 4 WHERE id = ?", {1}, db::WriteNote::ofItem(1)));
  EXPECT_FALSE(listed(ids("/source?db=mysql"), 1)) << "its list shows the change at once";
  EXPECT_TRUE(listed(ids("/source?lang=go"), 2)) << "another list was only checked, not read again";
  ASSERT_TRUE(db->UpdatePrepared("UPDATE vt_items SET status = 2 WHERE id = ?", {1}, db::WriteNote::ofItem(1)));
  EXPECT_TRUE(listed(ids("/source?db=mysql"), 1));

  // Puts the probe back and delivers the change, so the kept lists and the database agree again.
  ASSERT_TRUE(other.db().UpdatePrepared("UPDATE vt_items SET status = 2 WHERE id = 2"));
  other.deliver();
}

// A list or the cloud brought up to date from the items a write changed shows what a fresh read
// (another process's first) does, after each write and after its undoing.
TEST_F(CataloguePages, ListsAndCloudAfterItemWritesShowWhatAFreshReadDoes) {
  // Each list's ids, then the cloud's entries.
  auto shown = [](SqlRunner& runner) {
    std::string out;
    for (const char* query : {"", "q=epsilon", "lang=php", "tag=go", "type=1&tab=recommend"}) {
      BrowseRequest request = readBrowseRequest(runner, http::Values::parse(query)).value();
      out += std::string(query) + ':';
      // The page count is known after the first page is read, so the end is tested inside the
      // loop. A list without items still has one page and ends there.
      for (request.page = 1;; ++request.page) {
        BrowsePage page = browseQueryPage(runner, request).value();
        for (const KeptCardPtr& card : page.cards) out += ' ' + std::to_string(card->record().id);
        if (request.page >= page.totalPages) break;
      }
      out += '\n';
    }
    for (const Value& tag : *browseTagCloudEntries(runner).value()) {
      out += tag["Label"].asString() + '|' + tag["Key"].asString() + '|' + std::to_string(tag["Count"].asInt()) + ' ';
    }
    return out;
  };
  const struct {
    const char* what;
    int64_t item;
    const char* write;
    const char* undo;
  } cases[] = {
      {"taken offline", 1, "UPDATE vt_items SET status = 4 WHERE id = 1",
       "UPDATE vt_items SET status = 2 WHERE id = 1"},
      {"moved to the oldest", 2, "UPDATE vt_items SET published_at = 1 WHERE id = 2",
       "UPDATE vt_items SET published_at = 2000 WHERE id = 2"},
      {"published", 4, "UPDATE vt_items SET status = 2 WHERE id = 4", "UPDATE vt_items SET status = 1 WHERE id = 4"},
      {"a keyword in its intro", 2, "UPDATE vt_items SET intro = 'beta epsilon' WHERE id = 2",
       "UPDATE vt_items SET intro = 'beta' WHERE id = 2"},
      {"a tag row more", 2, "INSERT INTO vt_item_tags (item_id, tag, tag_key) VALUES (2, 'go', 'go')",
       "DELETE FROM vt_item_tags WHERE item_id = 2 AND tag_key = 'go'"},
      {"its tag rows gone", 1, "DELETE FROM vt_item_tags WHERE item_id = 1",
       "INSERT INTO vt_item_tags (item_id, tag, tag_key) VALUES (1, 'Go', 'go'), (1, 'Alpha', 'alpha')"},
  };
  LocaleBinding bound("en");
  const std::string before = shown(*db);
  // Confirms the start the tag cases rely on: go stands on one published item, so one row more or
  // one row less shows in the cloud.
  ASSERT_TRUE(test::contains(before, "Go|go|1")) << before;
  for (const auto& c : cases) {
    ASSERT_TRUE(db->UpdatePrepared(c.write, {}, db::WriteNote::ofItem(c.item))) << c.write;
    const std::string after = shown(*db);
    // The write has to alter the text, or the comparison with a fresh process would hold even if
    // nothing had been renewed.
    EXPECT_NE(after, before) << c.what;
    // The temporary process lives until the end of this full expression, long enough for shown()
    // to read through its handle and return its text by value.
    EXPECT_EQ(after, shown(otherProcess().db())) << c.what;
    ASSERT_TRUE(db->UpdatePrepared(c.undo, {}, db::WriteNote::ofItem(c.item))) << c.undo;
    EXPECT_EQ(shown(*db), before) << c.what << ", undone";
  }
}

TEST_F(CataloguePages, HomePage) {
  LocaleBinding bound("en");
  http::Request req = test::getRequest("/");
  Map page = homePageData(req, homePageView(req, *db, GetConfig().get()).value());
  // Both references point into page, which is assigned again below. They, and ld with them, must
  // not be used after that.
  const List& featured = page["Data"]["FeaturedItems"].asList();
  const List& latest = page["Data"]["LatestItems"].asList();
  ASSERT_EQ(featured.size(), 2u);
  EXPECT_EQ(featured[0]["ID"].asInt(), 3) << "recommended, newest first; the pending item is left out";
  ASSERT_EQ(latest.size(), 6u);
  EXPECT_EQ(latest[0]["ID"].asInt(), 6);
  EXPECT_EQ(latest[2]["ID"].asInt(), 3) << "a recommended item stands in both lists";
  EXPECT_EQ(featured[1]["ThumbURL"].asString(), "") << "no public base configured";
  EXPECT_EQ(page["Title"].asString(), "Test Site");
  EXPECT_EQ(page["CurrentPage"].asString(), "home");
  EXPECT_EQ(page["CanonicalURL"].asString(), "http://example.test/");
  const TrustedScript* ld = page["SchemaJSONLD"].asScript();
  // Fatal, because asScript() may give null and the pointer is followed in the next check.
  ASSERT_NE(ld, nullptr);
  EXPECT_EQ(
      ld->js,
      "{\"@context\":\"https://schema.org\",\"@type\":\"WebSite\",\"alternateName\":\"Find source code and software "
      "you can use\",\"description\":\"A site for tests.\",\"inLanguage\":\"zh-CN\",\"name\":\"Test Site\","
      "\"potentialAction\":{\"@type\":\"SearchAction\",\"query-input\":\"required name=search_term_string\","
      "\"target\":\"http://example.test/source?q={search_term_string}\"},\"url\":\"http://example.test/\"}");

  // Without a host no absolute address can be made, so the canonical link and the structured data
  // are left null rather than made relative.
  req.host.clear();
  page = homePageData(req, homePageView(req, *db, GetConfig().get()).value());
  EXPECT_TRUE(page["CanonicalURL"].isNull());
  EXPECT_TRUE(page["SchemaJSONLD"].isNull());

  ASSERT_TRUE(db->UpdatePrepared(
      "INSERT INTO vt_config (config_key, config_value) VALUES ('r2_public_base', 'https://cdn.example/')"));
  // A new request, as the host of the earlier one was cleared.
  req = test::getRequest("/");
  page = homePageData(req, homePageView(req, *db, GetConfig().get()).value());
  // The setting is removed before the checks, so a failure there does not leave it in the
  // database.
  ASSERT_TRUE(db->DeletePrepared("DELETE FROM vt_config WHERE config_key = 'r2_public_base'"));
  // The stored base ends in a slash, and exactly one slash has to stand between it and the image's
  // path.
  EXPECT_EQ(page["Data"]["FeaturedItems"].asList()[0]["ThumbURL"].asString(), "https://cdn.example/shots/first.png");
  EXPECT_EQ(page["Data"]["FeaturedItems"].asList()[1]["ThumbURL"].asString(), "https://cdn.example/covers/a.png");
}

// Which items stand in the home lists is read afresh on every request (their cards are kept):
// an item taken offline behind the process's back leaves both lists at once.
TEST_F(CataloguePages, HomeListsReadAfresh) {
  // Gives two lists of ids: the featured items at index 0 and the latest at index 1.
  auto listed = [&] {
    http::Request req = test::getRequest("/");
    HomePageView view = homePageView(req, *db, GetConfig().get()).value();
    std::vector<std::vector<int64_t>> ids(2);
    for (const Value& card : view.featured) ids[0].push_back(card["ID"].asInt());
    for (const Value& card : view.latest) ids[1].push_back(card["ID"].asInt());
    return ids;
  };
  const auto before = listed();
  // Item 3 must stand in both lists to begin with, otherwise its absence later would prove
  // nothing.
  ASSERT_NE(std::ranges::find(before[0], 3), before[0].end());
  ASSERT_NE(std::ranges::find(before[1], 3), before[1].end());
  ASSERT_TRUE(db->UpdatePrepared("UPDATE vt_items SET status = 1 WHERE id = 3"));
  const auto offline = listed();
  ASSERT_TRUE(db->UpdatePrepared("UPDATE vt_items SET status = 2 WHERE id = 3"));
  for (const auto& list : offline) EXPECT_EQ(std::ranges::find(list, 3), list.end()) << "item 3 is offline";
  // The featured list gets exactly one shorter: no other item moves up into the free place.
  EXPECT_EQ(offline[0].size(), before[0].size() - 1);
  EXPECT_EQ(listed(), before) << "back online, with its kept card";
}

TEST_F(CataloguePages, HomeStructuredDataEscapesForScriptElements) {
  Config c = test::siteConfig();
  // The site's name goes into the structured data inside a script element, where a literal closing
  // tag would end the element. As JSON escapes, the angle brackets keep their meaning for a JSON
  // reader and are not seen as markup by the HTML parser.
  c.app.name = "Evil </script><script>alert(1)</script> & co";
  useConfig(c);
  http::Response res = call(HandleHome, "/");
  ASSERT_EQ(res.status, 200);
  EXPECT_FALSE(test::contains(res.body, "</script><script>alert(1)")) << "the name never closes the element";
  EXPECT_TRUE(test::contains(res.body, "\\u003c/script\\u003e\\u003cscript\\u003ealert(1)"));
  EXPECT_TRUE(test::contains(res.body, "<link rel=\"canonical\" href=\"http://example.test/\">"));
}

TEST_F(CataloguePages, PagesRenderInBothLanguages) {
  // Each row lists texts the rendered page has to contain. The trailing < in "Filler 16<" ties the
  // title to the end of its element, so a longer number would not match. The keyword given as
  // markup has to come back escaped.
  struct Case {
    Handler handler;
    const char* target;
    const char* locale;
    std::vector<const char*> parts;
  } cases[] = {
      {HandleHome, "/", "en", {"<html lang=\"en\">", "Recommended", "Gamma back\\slash", "/source?tab=recommend"}},
      {HandleHome, "/", "zh-cn", {"<html lang=\"zh-CN\">", "精选推荐", "/static/css/catalogue.css"}},
      {HandleSoftBrowseUnified,
       "/source?page=2",
       "en",
       {"Filler 16<", "Page 2 of 4", "aria-current=\"page\">2</a>", "rel=\"prev\""}},
      {HandleSoftBrowseUnified, "/source?q=%3Cb%3Ex%3C%2Fb%3E", "en", {"&lt;b&gt;x&lt;/b&gt;", "No items match"}},
      {HandleSoftBrowseUnified,
       "/source?lang=php",
       "zh-cn",
       {"PHP语言 · 语言 · 资源库", "Alpha 50%_off deal", "¥19.99"}},
  };
  for (const Case& c : cases) {
    http::Response res = call(c.handler, c.target, "GET", std::nullopt, c.locale);
    EXPECT_EQ(res.status, 200) << c.target << " " << res.body.substr(0, 300);
    for (const char* part : c.parts) EXPECT_TRUE(test::contains(res.body, part)) << c.target << " lacks " << part;
    // Checked for every row, though just the row with the markup keyword could bring this text in.
    EXPECT_FALSE(test::contains(res.body, "<b>x</b>")) << c.target;
  }
}

}  // namespace
}  // namespace vt::catalogue
