/*
 * Feeds hand-built stores::ItemCard rows to itemCardValues and checks the map of display values
 * that comes back: labels, chips, links, price and thumbnail. The tests start from one sample card
 * and change just the fields they are about, so an expectation usually rests on that sample plus a
 * few assignments. Labels come from the language packs and detail links from the reference secret,
 * which is why the fixture loads both before a test body runs. The last test covers plain string
 * helpers and needs neither.
 */
#include "catalogue/item_card.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "catalogue_fixture.h"
#include "core/refs/public_ref.h"

namespace vt::catalogue {

using namespace vt::core;

namespace {

// Cards with the repository's language packs and a configuration holding the reference secret.
class CatalogueItemCard : public ::testing::Test {
 protected:
  // The language packs are loaded before the configuration is put in place, and TearDown releases
  // the two in reverse. TearDown also runs after a skipped set-up; both optionals are empty then,
  // and resetting an empty optional does nothing.
  void SetUp() override {
    if (test::sourceDir().empty()) GTEST_SKIP() << "VANTREL_SOURCE_DIR is not set";
    trees_.emplace();
    ASSERT_TRUE(trees_->load());
    config_.emplace(test::siteConfig());
  }
  static std::string refSecret() { return test::siteConfig().app.itemURLSecret; }
  void TearDown() override {
    config_.reset();
    trees_.reset();
  }

  // The spaces around the title and version are deliberate, since the card is expected to trim
  // them. Categories and databases are comma lists, while tags are separated by a bar, with texts
  // and keys matched by position. Changing a value here shifts expectations in several tests.
  static stores::ItemCard softwareCard() {
    return stores::ItemCard{.id = 42,
                            .itemType = 2,
                            .title = "  Tool  ",
                            .version = " v2 ",
                            .intro = "Some **bold** text",
                            .licenseType = 4,
                            .likeCount = 3,
                            .dislikeCount = 1,
                            .downloadCount = 9,
                            .publishedAt = 1700000000,
                            .categoryNames = "Tools",
                            .categorySlugs = "tools",
                            .firstCategoryName = "Tools",
                            .firstCategorySlug = "tools",
                            .databaseNames = "MySQL",
                            .databaseSlugs = "mysql",
                            .tagTexts = "Go|Web Dev",
                            .tagKeys = "go|web dev"};
  }

  std::optional<test::RepoTrees> trees_;
  std::optional<test::ScopedSiteConfig> config_;
};

TEST_F(CatalogueItemCard, CornerLabelAndItsLink) {
  stores::ItemCard item = softwareCard();
  // The arguments after the item are whether the panels are shown, the base address for
  // thumbnails, the page language and the secret for references.
  Map card = itemCardValues(item, true, "", "en", refSecret());
  EXPECT_EQ(card["CornerLabel"].asString(), "Tools");
  EXPECT_EQ(card["CornerFilterURL"].asString(), "/source?category=tools");

  item.itemType = 1;
  card = itemCardValues(item, true, "", "en", refSecret());
  EXPECT_EQ(card["CornerLabel"].asString(), "Tools");
  EXPECT_EQ(card["CornerFilterURL"].asString(), "") << "only software links its corner";

  // Hidden panels: the caption would repeat the type label, so it is left out.
  for (int type : {1, 2}) {
    item.itemType = type;
    EXPECT_EQ(itemCardValues(item, false, "", "en", refSecret())["CornerLabel"].asString(), "") << type;
  }
  // Unlike types 1 and 2, type 9 does get a caption while the panels are hidden.
  item.itemType = 9;
  EXPECT_EQ(itemCardValues(item, false, "", "en", refSecret())["CornerLabel"].asString(), "Software");
  item.itemType = 1;
  // A first category made of spaces counts as absent, so even with the panels shown there is no
  // caption.
  item.firstCategoryName = "  ";
  EXPECT_EQ(itemCardValues(item, true, "", "en", refSecret())["CornerLabel"].asString(), "");
}

TEST_F(CatalogueItemCard, CategoryNamesFollowThePageLanguage) {
  stores::ItemCard item = softwareCard();
  item.firstCategoryName = "工具";
  item.categoryNames = "工具,网站";
  item.firstCategoryNameEn = "Tools";
  item.categoryNamesEn = "Tools,网站";  // a category without an English name keeps its own
  item.categorySlugs = "tools,web";
  Map en = itemCardValues(item, true, "", "en", refSecret());
  EXPECT_EQ(en["CornerLabel"].asString(), "Tools");
  EXPECT_EQ(en["CatsCSV"].asString(), "Tools,网站");
  EXPECT_EQ(en["CatChips"].asList()[0]["Name"].asString(), "Tools");
  // The same row now yields its Chinese names, so the language is chosen on each call and not
  // stored with the item.
  Map zh = itemCardValues(item, true, "", "zh-cn", refSecret());
  EXPECT_EQ(zh["CornerLabel"].asString(), "工具");
  EXPECT_EQ(zh["CatChips"].asList()[0]["Name"].asString(), "工具");
}

TEST_F(CatalogueItemCard, ChipsPairNamesAndSlugsByPosition) {
  stores::ItemCard item = softwareCard();
  // The blank name is dropped before pairing and uses up no slug: A takes a, B takes b, and C
  // finds none left. Pairing before dropping would give b to the blank and leave B without a link.
  item.categoryNames = "A, ,B,C";
  item.categorySlugs = "a,b";
  Map card = itemCardValues(item, false, "", "en", refSecret());
  const List& chips = card["CatChips"].asList();
  ASSERT_EQ(chips.size(), 3u);
  EXPECT_EQ(chips[0]["Name"].asString(), "A");
  EXPECT_EQ(chips[0]["URL"].asString(), "/source?category=a");
  EXPECT_EQ(chips[1]["URL"].asString(), "/source?category=b");
  EXPECT_EQ(chips[2]["Name"].asString(), "C");
  EXPECT_EQ(chips[2]["URL"].asString(), "") << "no slug left for it";
  EXPECT_EQ(card["CatsCSV"].asString(), "") << "panels hidden";
  EXPECT_EQ(card["DbsCSV"].asString(), "");
  EXPECT_EQ(card["DbChips"].asList().size(), 1u) << "chips stay with the panels hidden";
  EXPECT_EQ(card["DbChips"].asList()[0]["URL"].asString(), "/source?db=mysql");

  // This replaces the map that chips was taken from, so chips must not be read after it.
  card = itemCardValues(item, true, "", "en", refSecret());
  // The CSV text is passed on as stored, blank entry included; only the chips are cleaned.
  EXPECT_EQ(card["CatsCSV"].asString(), "A, ,B,C");
  item.categoryNames = " ";
  EXPECT_TRUE(itemCardValues(item, true, "", "en", refSecret())["CatChips"].asList().empty());
}

TEST_F(CatalogueItemCard, LanguageNameAndLink) {
  // The link prefers the slug, trimmed and percent-encoded, so the plus signs of c++ become %2B.
  // Without a slug it falls back to the numeric id, as with 7. A language with no name in either
  // column gets no link, even though its id is set. A blank English name gives way to the Chinese
  // one.
  struct Case {
    const char* slug;
    int64_t langID;
    const char* nameZH;
    const char* nameEN;
    const char* locale;
    const char* name;
    const char* url;
  } cases[] = {
      {"php", 1, "PHP语言", "PHP", "en", "PHP", "/source?lang=php"},
      {"php", 1, "PHP语言", "PHP", "zh-cn", "PHP语言", "/source?lang=php"},
      {"", 7, "七语", "  ", "en", "七语", "/source?lang=7"},
      {"", 7, "", "", "en", "", ""},
      {" c++ ", 3, "C++", "", "en", "C++", "/source?lang=c%2B%2B"},
  };
  for (const Case& c : cases) {
    stores::ItemCard item = softwareCard();
    item.langSlug = c.slug;
    item.mainLangID = c.langID;
    item.langName = c.nameZH;
    item.langNameEn = c.nameEN;
    Map card = itemCardValues(item, true, "", c.locale, refSecret());
    EXPECT_EQ(card["LangName"].asString(), c.name) << c.slug << c.locale;
    EXPECT_EQ(card["LangFilterURL"].asString(), c.url) << c.slug << c.locale;
  }
}

TEST_F(CatalogueItemCard, TextsNumbersAndLinks) {
  stores::ItemCard item = softwareCard();
  // Five cents checks the zero padding of the fraction, 0.05; 1999 further down gives 19.99.
  item.priceCents = 5;
  item.accessMode = 1;
  // The key starts with a slash and the base ends in two, yet the result has a single one between
  // them. The space in the key stays unencoded.
  item.thumbKey = "/shots/a b.png";
  Map card = itemCardValues(item, true, "https://cdn.example//", "zh-cn", refSecret());
  EXPECT_EQ(card["ID"].asInt(), 42);
  EXPECT_EQ(card["Title"].asString(), "Tool");
  EXPECT_EQ(card["Version"].asString(), "v2");
  EXPECT_EQ(card["ThumbURL"].asString(), "https://cdn.example/shots/a b.png");
  EXPECT_EQ(card["Intro"].asString(), "Some bold text");
  EXPECT_EQ(card["ItemTypeLabel"].asString(), "软件");
  EXPECT_EQ(card["ItemTypeFilterURL"].asString(), "/source?type=2");
  EXPECT_EQ(card["CodeKindLabel"].asString(), "");
  EXPECT_EQ(card["LicenseLabel"].asString(), "免费软件");
  EXPECT_TRUE(card["IsPaid"].asBool());
  EXPECT_EQ(card["PriceYuan"].asString(), "0.05");
  EXPECT_EQ(card["DownloadCount"].asInt(), 9);
  EXPECT_EQ(card["DislikeCount"].asInt(), 1);
  EXPECT_EQ(card["PublishedAt"].asInt(), 1700000000);
  // The encoder is given only the id, while the card receives the secret as an argument. The links
  // match only if the configuration set by the fixture holds that same secret.
  auto ref = EncodePublicItemRef(42);
  ASSERT_TRUE(ref);
  EXPECT_EQ(card["DetailURL"].asString(), "/soft/" + *ref);
  EXPECT_EQ(card["ScreensAnchorURL"].asString(), "/soft/" + *ref + "#screens");
  // Pins the number of keys, so adding or removing a card value means changing this figure too.
  EXPECT_EQ(card.size(), 28u);

  const List& tags = card["Tags"].asList();
  ASSERT_EQ(tags.size(), 2u);
  EXPECT_EQ(tags[1]["Tag"].asString(), "Web Dev");
  EXPECT_EQ(tags[1]["Key"].asString(), "web dev");
  // The link is built from the key and not the display text, and its space is written as a plus.
  EXPECT_EQ(tags[1]["URL"].asString(), "/source?tag=web+dev");

  item.priceCents = 1999;
  // An item type without a label also loses its filter link.
  item.itemType = 7;
  item.id = 0;
  card = itemCardValues(item, true, "", "en", refSecret());
  EXPECT_EQ(card["PriceYuan"].asString(), "19.99");
  EXPECT_EQ(card["ItemTypeLabel"].asString(), "");
  EXPECT_EQ(card["ItemTypeFilterURL"].asString(), "");
  EXPECT_EQ(card["ThumbURL"].asString(), "") << "a blank base gives no thumbnail";
  EXPECT_EQ(card["DetailURL"].asString(), "#") << "no reference for id 0";
}

// The second argument matters only for type 1: kind 1 is a framework and kind 0 a complete system.
// Type 2 ignores it, and type 3 has no label.
TEST_F(CatalogueItemCard, Labels) {
  EXPECT_EQ(publicResourceKindLabel(1, 1, "en"), "Framework");
  EXPECT_EQ(publicResourceKindLabel(1, 0, "en"), "Complete system");
  EXPECT_EQ(publicResourceKindLabel(2, 1, "en"), "Software");
  EXPECT_EQ(publicResourceKindLabel(3, 1, "en"), "");
  EXPECT_EQ(codeKindLabel(2, "zh-cn"), "整站系统");
  EXPECT_EQ(codeKindLabel(3, "en"), "");
  // The position in this array is the licence type, so the order must not change. A type outside
  // the range, such as 9, reads like type 0.
  const char* keys[] = {"Licence not stated", "Shareware", "Open source", "Trial", "Freeware", "Commercial"};
  for (int t = 0; t <= 5; ++t) EXPECT_EQ(browseLicenseLabel(t, "en"), keys[t]) << t;
  EXPECT_EQ(browseLicenseLabel(9, "en"), "Licence not stated");
}

TEST(CatalogueCardHelpers, ThumbnailsAndSplitting) {
  EXPECT_EQ(browseListThumbURL("https://cdn.example//", "/k.png"), "https://cdn.example/k.png");
  EXPECT_EQ(browseListThumbURL(" ", "k.png"), "");
  EXPECT_EQ(browseListThumbURL("https://cdn.example", " "), "");

  // Entries are trimmed and blank ones dropped, so six comma-separated pieces come down to three.
  EXPECT_EQ(browseSplitTrimCSV(" a , ,b,, c "), (std::vector<std::string>{"a", "b", "c"}));
  EXPECT_TRUE(browseSplitTrimCSV("  ").empty());
}

}  // namespace
}  // namespace vt::catalogue
