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

  static Row softwareRow() {
    return Row{{"id", 42},
               {"item_type", 2},
               {"code_kind", nullptr},
               {"title", "  Tool  "},
               {"version", " v2 "},
               {"main_lang_id", 0},
               {"license_type", 4},
               {"intro", "Some **bold** text"},
               {"access_mode", 0},
               {"price_cents", 0},
               {"like_count", 3},
               {"dislike_count", 1},
               {"download_count", 9},
               {"published_at", 1700000000},
               {"lang_name", ""},
               {"lang_name_en", ""},
               {"lang_slug", ""},
               {"first_cat_name", "Tools"},
               {"first_cat_slug", "tools"},
               {"cats_csv", "Tools"},
               {"cats_slug_csv", "tools"},
               {"dbs_csv", "MySQL"},
               {"dbs_slug_csv", "mysql"},
               {"tags_display_pipe", "Go|Web Dev"},
               {"tags_key_pipe", "go|web dev"},
               {"list_thumb_key", nullptr}};
  }

  std::optional<test::RepoTrees> trees_;
  std::optional<test::ScopedSiteConfig> config_;
};

TEST_F(CatalogueItemCard, CornerLabelAndItsLink) {
  Row row = softwareRow();
  Map card = browseNormalizeRow(row, true, "", "en", refSecret());
  EXPECT_EQ(card["CornerLabel"].asString(), "Tools");
  EXPECT_EQ(card["CornerFilterURL"].asString(), "/source?category=tools");

  row["item_type"] = 1;
  card = browseNormalizeRow(row, true, "", "en", refSecret());
  EXPECT_EQ(card["CornerLabel"].asString(), "Tools");
  EXPECT_EQ(card["CornerFilterURL"].asString(), "") << "only software links its corner";

  // Hidden panels: the caption would repeat the type label, so it is left out.
  for (int type : {1, 2}) {
    row["item_type"] = type;
    EXPECT_EQ(browseNormalizeRow(row, false, "", "en", refSecret())["CornerLabel"].asString(), "") << type;
  }
  row["item_type"] = 9;
  EXPECT_EQ(browseNormalizeRow(row, false, "", "en", refSecret())["CornerLabel"].asString(), "Software");
  row["item_type"] = 1;
  row["first_cat_name"] = "  ";
  EXPECT_EQ(browseNormalizeRow(row, true, "", "en", refSecret())["CornerLabel"].asString(), "");
}

TEST_F(CatalogueItemCard, CategoryNamesFollowThePageLanguage) {
  Row row = softwareRow();
  row["first_cat_name"] = "工具";
  row["cats_csv"] = "工具,网站";
  row["first_cat_name_en"] = "Tools";
  row["cats_en_csv"] = "Tools,网站";  // a category without an English name keeps its own
  row["cats_slug_csv"] = "tools,web";
  Map en = browseNormalizeRow(row, true, "", "en", refSecret());
  EXPECT_EQ(en["CornerLabel"].asString(), "Tools");
  EXPECT_EQ(en["CatsCSV"].asString(), "Tools,网站");
  EXPECT_EQ(en["CatChips"].asList()[0]["Name"].asString(), "Tools");
  Map zh = browseNormalizeRow(row, true, "", "zh-cn", refSecret());
  EXPECT_EQ(zh["CornerLabel"].asString(), "工具");
  EXPECT_EQ(zh["CatChips"].asList()[0]["Name"].asString(), "工具");
}

TEST_F(CatalogueItemCard, ChipsPairNamesAndSlugsByPosition) {
  Row row = softwareRow();
  row["cats_csv"] = "A, ,B,C";
  row["cats_slug_csv"] = "a,b";
  Map card = browseNormalizeRow(row, false, "", "en", refSecret());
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

  card = browseNormalizeRow(row, true, "", "en", refSecret());
  EXPECT_EQ(card["CatsCSV"].asString(), "A, ,B,C");
  row["cats_csv"] = " ";
  EXPECT_TRUE(browseNormalizeRow(row, true, "", "en", refSecret())["CatChips"].asList().empty());
}

TEST_F(CatalogueItemCard, LanguageNameAndLink) {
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
    Row row = softwareRow();
    row["lang_slug"] = c.slug;
    row["main_lang_id"] = c.langID;
    row["lang_name"] = c.nameZH;
    row["lang_name_en"] = c.nameEN;
    Map card = browseNormalizeRow(row, true, "", c.locale, refSecret());
    EXPECT_EQ(card["LangName"].asString(), c.name) << c.slug << c.locale;
    EXPECT_EQ(card["LangFilterURL"].asString(), c.url) << c.slug << c.locale;
  }
}

TEST_F(CatalogueItemCard, TextsNumbersAndLinks) {
  Row row = softwareRow();
  row["price_cents"] = 5;
  row["access_mode"] = 1;
  row["list_thumb_key"] = "/shots/a b.png";
  Map card = browseNormalizeRow(row, true, "https://cdn.example//", "zh-cn", refSecret());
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
  auto ref = EncodePublicItemRef(42);
  ASSERT_TRUE(ref);
  EXPECT_EQ(card["DetailURL"].asString(), "/soft/" + *ref);
  EXPECT_EQ(card["ScreensAnchorURL"].asString(), "/soft/" + *ref + "#screens");
  EXPECT_EQ(card.size(), 28u);

  const List& tags = card["Tags"].asList();
  ASSERT_EQ(tags.size(), 2u);
  EXPECT_EQ(tags[1]["Tag"].asString(), "Web Dev");
  EXPECT_EQ(tags[1]["Key"].asString(), "web dev");
  EXPECT_EQ(tags[1]["URL"].asString(), "/source?tag=web+dev");

  row["price_cents"] = 1999;
  row["item_type"] = 7;
  row["id"] = 0;
  card = browseNormalizeRow(row, true, "", "en", refSecret());
  EXPECT_EQ(card["PriceYuan"].asString(), "19.99");
  EXPECT_EQ(card["ItemTypeLabel"].asString(), "");
  EXPECT_EQ(card["ItemTypeFilterURL"].asString(), "");
  EXPECT_EQ(card["ThumbURL"].asString(), "") << "a blank base gives no thumbnail";
  EXPECT_EQ(card["DetailURL"].asString(), "#") << "no reference for id 0";
}

TEST_F(CatalogueItemCard, Labels) {
  EXPECT_EQ(publicResourceKindLabel(1, 1, "en"), "Framework");
  EXPECT_EQ(publicResourceKindLabel(1, 0, "en"), "Complete system");
  EXPECT_EQ(publicResourceKindLabel(2, 1, "en"), "Software");
  EXPECT_EQ(publicResourceKindLabel(3, 1, "en"), "");
  EXPECT_EQ(codeKindLabel(2, "zh-cn"), "整站系统");
  EXPECT_EQ(codeKindLabel(3, "en"), "");
  const char* keys[] = {"Licence not stated", "Shareware", "Open source", "Trial", "Freeware", "Commercial"};
  for (int t = 0; t <= 5; ++t) EXPECT_EQ(browseLicenseLabel(t, "en"), keys[t]) << t;
  EXPECT_EQ(browseLicenseLabel(9, "en"), "Licence not stated");
}

TEST(CatalogueCardHelpers, ThumbnailsAndSplitting) {
  EXPECT_EQ(browseListThumbURL("https://cdn.example//", "/k.png"), "https://cdn.example/k.png");
  EXPECT_EQ(browseListThumbURL(" ", "k.png"), "");
  EXPECT_EQ(browseListThumbURL("https://cdn.example", " "), "");

  EXPECT_EQ(browseSplitTrimCSV(" a , ,b,, c "), (std::vector<std::string>{"a", "b", "c"}));
  EXPECT_TRUE(browseSplitTrimCSV("  ").empty());

}

}  // namespace
}  // namespace vt::catalogue
