/*
 * Exercises the store of site pages that an administrator adds beside the built-in ones. Creating
 * a page touches three places, the list file, the footer navigation and the first texts of one
 * locale, and deleting it has to clear them again in every locale. The loaded list is cached in
 * the process, so tests that rewrite the file behind the store's back, or want to see what was
 * really persisted, reset that cache before loading again.
 */
#include "sitepages/custom_pages.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "sitepages/page_content.h"
#include "sitepages_fixture.h"

namespace vt::sitepages {

using namespace vt::core;

namespace {

namespace fs = std::filesystem;

class CustomPagesTest : public test::PageStoreTest {
 protected:
  static std::vector<std::string> stems() {
    std::vector<std::string> out;
    for (const SitePageCustomItem& item : LoadSitePagesCustom()) out.push_back(item.Stem);
    return out;
  }
  // The result points into the caller's list, so that list has to outlive it. With a temporary
  // list the result may only be compared with null.
  static const SitePageNavItem* navEntry(const std::vector<SitePageNavItem>& nav, const std::string& stem) {
    for (const SitePageNavItem& item : nav)
      if (item.Stem == stem) return &item;
    return nullptr;
  }
};

TEST_F(CustomPagesTest, StemRulesFirstFailureWins) {
  // This is 32 characters, the longest stem accepted; one more is refused.
  const std::string longest = "a" + std::string(31, 'b');
  struct Case {
    std::string stem;
    const char* error;  // null: accepted
  };
  const Case cases[] = {
      {"ab", nullptr},
      {longest, nullptr},
      {"  Release-Notes2 ", nullptr},
      {"   ", "page stem is required"},
      {longest + "c", "page stem too long"},
      {"a", "page stem must be lowercase letters, digits, hyphen; start with a letter"},
      {"my_page", "page stem must be lowercase letters, digits, hyphen; start with a letter"},
      {"my page", "page stem must be lowercase letters, digits, hyphen; start with a letter"},
      {"café", "page stem must be lowercase letters, digits, hyphen; start with a letter"},
      {"9lives", "page stem must be lowercase letters, digits, hyphen; start with a letter"},
      {"../etc", "page stem must be lowercase letters, digits, hyphen; start with a letter"},
      {"favicon.ico", "page stem must be lowercase letters, digits, hyphen; start with a letter"},
      {"About", "page stem is reserved"},
      {"admin", "page stem is reserved"},
      {"source", "page stem is reserved"},
      {"announcements", "page stem is reserved"},
  };
  // The order of the checks is empty, length, characters, reserved names, and the message tells
  // which one stopped first.
  for (const Case& c : cases) {
    auto st = ValidateCustomPublicPageStem(c.stem);
    if (!c.error) {
      EXPECT_TRUE(st) << c.stem;
    } else {
      ASSERT_FALSE(st) << c.stem;
      EXPECT_EQ(st.error().message, c.error) << c.stem;
    }
  }
}

TEST_F(CustomPagesTest, CreateStoresThePageItsFooterLinkAndFirstTexts) {
  ASSERT_TRUE(CreateCustomPublicPage("  FAQ ", "  Questions ", "zh"));
  // A blank label is replaced by the stem.
  ASSERT_TRUE(CreateCustomPublicPage("jobs", "", "nope"));

  std::vector<SitePageCustomItem> list = LoadSitePagesCustom();
  ASSERT_EQ(list.size(), 2u);
  // The first custom page gets sort 60 and the next one the highest sort plus 10, so new pages
  // line up behind earlier ones.
  EXPECT_EQ(list[0], (SitePageCustomItem{"faq", "Questions", 60}));
  EXPECT_EQ(list[1], (SitePageCustomItem{"jobs", "jobs", 70}));
  EXPECT_EQ(test::readText(kSitePagesCustomFile),
            "{\n  \"items\": [\n    {\n      \"stem\": \"faq\",\n      \"label\": \"Questions\",\n"
            "      \"sort\": 60\n    },\n    {\n      \"stem\": \"jobs\",\n      \"label\": \"jobs\",\n"
            "      \"sort\": 70\n    }\n  ]\n}");

  EXPECT_TRUE(IsCustomPublicPageStem("Faq"));
  EXPECT_TRUE(IsPublicPageOverlayStem("faq"));
  EXPECT_EQ(PublicPagePath("faq"), "/faq");
  EXPECT_EQ(CustomPublicPageLabel("FAQ"), "Questions");
  // The five built-in pages come first, followed by the custom ones in list order.
  EXPECT_EQ(AllEditablePublicPageStems(),
            (std::vector<std::string>{"help", "terms", "privacy", "contact", "about", "faq", "jobs"}));

  std::vector<SitePageNavItem> nav = LoadSitePagesNav();
  const SitePageNavItem* faq = navEntry(nav, "faq");
  ASSERT_NE(faq, nullptr);
  // The footer entry takes its label and sort from the list and is visible from the start.
  EXPECT_EQ(*faq, (SitePageNavItem{"faq", true, "Questions", "/faq", 60}));
  EXPECT_TRUE(fs::exists(kSitePagesNavFile));

  // The page was created with zh, which is resolved to zh-cn, so the first texts are read back
  // under the full code.
  PageContent zh = EffectivePublicPageContent("zh-cn", "faq");
  EXPECT_EQ(zh["page.title"], "Questions");
  EXPECT_EQ(zh["page.body"], "<p></p>");
  EXPECT_TRUE(PublicPageOverlayConfigured("en", "jobs")) << "an unknown locale writes the fallback locale";
}

TEST_F(CustomPagesTest, CreateRefusesBadStemsLongLabelsDuplicatesAndTheTwentyFirstPage) {
  auto longLabel = CreateCustomPublicPage("faq", std::string(65, 'l'), "en");
  ASSERT_FALSE(longLabel);
  EXPECT_EQ(longLabel.error().message, "label too long");
  // The same stem works right after the refused label, so the failed attempt left nothing behind.
  // 64 bytes is the longest label accepted.
  ASSERT_TRUE(CreateCustomPublicPage("faq", std::string(64, 'l'), "en"));
  auto again = CreateCustomPublicPage("FAQ", "", "en");
  ASSERT_FALSE(again);
  EXPECT_EQ(again.error().message, "page stem already exists");

  // Pages 2 to 20 are 19 more, which with faq makes the limit of 20.
  for (int i = 2; i <= 20; ++i) ASSERT_TRUE(CreateCustomPublicPage("page" + std::to_string(i), "", "en")) << i;
  auto full = CreateCustomPublicPage("one-more", "", "en");
  ASSERT_FALSE(full);
  EXPECT_EQ(full.error().message, "custom page limit reached");
  // The list is full, yet the message is about the stem: stem rules are checked before the limit.
  auto badFirst = CreateCustomPublicPage("x", "", "en");
  ASSERT_FALSE(badFirst);
  EXPECT_EQ(badFirst.error().message, "page stem must be lowercase letters, digits, hyphen; start with a letter");
  EXPECT_EQ(LoadSitePagesCustom().size(), 20u);
}

TEST_F(CustomPagesTest, TheListFileIsCleanedWhenRead) {
  // Of eight entries three survive. The byte order mark is skipped and Items is accepted in place
  // of items. The second zeta, the built-in help, the path, the null and the entry without a stem
  // are dropped, and stems and labels are trimmed.
  test::writeText(kSitePagesCustomFile,
                  "\xEF\xBB\xBF{\"Items\":[{\"stem\":\" Zeta \",\"label\":\"" + std::string(65, 'z') +
                      "\",\"sort\":500},{\"stem\":\"alpha\",\"label\":\" A \",\"sort\":500},"
                      "{\"stem\":\"zeta\",\"label\":\"second\",\"sort\":1},{\"stem\":\"help\",\"sort\":1},"
                      "{\"stem\":\"../x\",\"sort\":1},null,{\"label\":\"no stem\"},{\"stem\":\"beta\",\"sort\":100}]}");
  std::vector<SitePageCustomItem> list = LoadSitePagesCustom();
  ASSERT_EQ(list.size(), 3u);
  EXPECT_EQ(list[0], (SitePageCustomItem{"beta", "", 100}));
  EXPECT_EQ(list[1], (SitePageCustomItem{"alpha", "A", 500})) << "equal sorts go by stem";
  EXPECT_EQ(list[2], (SitePageCustomItem{"zeta", std::string(64, 'z'), 500})) << "the earlier entry wins, label cut";
  // The list keeps the blank label as it is; only the label lookup falls back to the stem.
  EXPECT_EQ(CustomPublicPageLabel("beta"), "beta");

  ASSERT_TRUE(CreateCustomPublicPage("gamma", "", "en"));
  // The highest sort in the cleaned list is 500, so the new page gets 510 and lands last.
  EXPECT_EQ(LoadSitePagesCustom().back().Sort, 510);

  // One value of the wrong type rejects the whole file: the first text has a usable stem, but its
  // sort is a string, so the list is empty.
  for (const char* broken : {"{\"items\":[{\"stem\":\"ok\",\"sort\":\"1\"}]}", "{\"items\":{}}", "nonsense", "null"}) {
    test::writeText(kSitePagesCustomFile, broken);
    // Without this the next load could answer from the cached list instead of the text just
    // written.
    resetSitePagesCustomCacheForTest();
    EXPECT_TRUE(LoadSitePagesCustom().empty()) << broken;
  }
}

TEST_F(CustomPagesTest, DeleteRemovesThePageItsLinkAndItsTextsInEveryLocale) {
  ASSERT_TRUE(CreateCustomPublicPage("faq", "FAQ", "en"));
  const PageContent zh{{"page.title", "问题"}};
  ASSERT_TRUE(SavePublicPageOverlay("zh-cn", "faq", &zh));
  ASSERT_TRUE(SavePublicPageOverlay("zh-cn", "help", &zh));
  write("en/public/faq.json", R"({"page.title":"pack text"})");

  // help has a saved text of its own at this point, but only pages in the custom list can be
  // deleted.
  auto missing = DeleteCustomPublicPage("help");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().message, "not a custom page");

  ASSERT_TRUE(DeleteCustomPublicPage(" FAQ "));
  EXPECT_TRUE(stems().empty());
  EXPECT_FALSE(IsPublicPageOverlayStem("faq"));
  // A stem that is no longer a public page maps to the site root.
  EXPECT_EQ(PublicPagePath("faq"), "/");
  EXPECT_EQ(navEntry(LoadSitePagesNav(), "faq"), nullptr);
  EXPECT_FALSE(fs::exists("cache/public_pages/en/faq.json"));
  EXPECT_FALSE(fs::exists("cache/public_pages/zh-cn/faq.json"));
  EXPECT_TRUE(fs::exists("cache/public_pages/zh-cn/help.json"));
  EXPECT_TRUE(fs::exists(root_ / "en/public/faq.json")) << "pack files are never touched";
  EXPECT_EQ(test::readText(kSitePagesCustomFile), "{\n  \"items\": []\n}");

  // The earlier checks could be satisfied by the cached list alone; this one loads the file again.
  resetSitePagesCustomCacheForTest();
  EXPECT_TRUE(stems().empty()) << "the removal was persisted";
}

TEST_F(CustomPagesTest, AFailedListWriteChangesNothing) {
  fs::create_directories(kSitePagesCustomFile);  // a directory where the file goes: the rename fails
  auto st = CreateCustomPublicPage("faq", "", "en");
  ASSERT_FALSE(st);
  // Neither the cached list nor the first texts may keep a page whose list entry could not be
  // written.
  EXPECT_TRUE(stems().empty());
  EXPECT_FALSE(fs::exists("cache/public_pages/en/faq.json"));
}

}  // namespace
}  // namespace vt::sitepages
