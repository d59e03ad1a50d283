/*
 * Checks how the footer's page links are built from the built-in pages, the custom pages and an
 * optional saved list. The list passes through normalisation, which fills gaps, sorts and refuses
 * bad addresses, and is then resolved per locale into label, URL and an external flag. The loaded
 * list is kept in memory between calls, so a test that changes the file behind the store's back
 * must reset that cache first. The fixture installs the locale texts and custom pages that the
 * expected values rely on.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "core/chrome/footer_nav_store.h"
#include "core/chrome/public_page_stems.h"
#include "core/chrome_test_support.h"
#include "core/i18n_pack_fixture.h"

namespace vt::core {
namespace {

std::vector<std::string> stemsOf(const std::vector<SitePageNavItem>& items) {
  std::vector<std::string> out;
  for (const SitePageNavItem& item : items) out.push_back(item.Stem);
  return out;
}

class ChromeFooterNavTest : public test::LanguageDirTest {
 protected:
  // The base SetUp comes first because the language files are written through it, and InitLocales
  // must follow those writes to see them. The texts leave gaps on purpose: "about" is blank and
  // "privacy" is absent, so both have to fall back to the stem. One custom page has a padded label
  // and the other none.
  void SetUp() override {
    test::LanguageDirTest::SetUp();
    write("en/common.json", R"({"footer_link_help":"Help","footer_link_terms":"Terms","footer_link_about":"  "})");
    write("zh-cn/common.json", R"({"footer_link_help":"帮助","footer_link_terms":"条款"})");
    ASSERT_TRUE(InitLocales());
    SetCustomPublicPagesSource([] { return std::vector<CustomPublicPage>{{"faq", " Questions "}, {"jobs", ""}}; });
    resetSitePagesNavCacheForTest();
  }
  void TearDown() override {
    // The page source and the cached list outlive the fixture object, so both are cleared for
    // whatever test runs next.
    SetCustomPublicPagesSource(nullptr);
    resetSitePagesNavCacheForTest();
    test::LanguageDirTest::TearDown();
  }

  // Leaves the cache alone; reset it before the next load if a list has been loaded already. The
  // temporary stream closes at the end of its statement, so the text is on disk on return. Binary
  // mode keeps the bytes as given.
  static void writeNavFile(const std::string& text) {
    std::filesystem::create_directories("cache");
    std::ofstream(kSitePagesNavFile, std::ios::binary) << text;
  }
};

TEST_F(ChromeFooterNavTest, WithoutAFileEveryPageIsLinkedInPageOrderPerLocale) {
  std::vector<FooterNavLink> en = ResolveFooterNavLinks("en");
  // A label is the page's own text if it has one, then the locale's, then the stem: "faq" shows
  // its trimmed custom label, "help" the translation, and "about" and "jobs" their stems.
  std::vector<FooterNavLink> want = {
      {"help", "Help", "/help", false},          {"terms", "Terms", "/terms", false},
      {"privacy", "privacy", "/privacy", false}, {"contact", "contact", "/contact", false},
      {"about", "about", "/about", false},       {"faq", "Questions", "/faq", false},
      {"jobs", "jobs", "/jobs", false},
  };
  EXPECT_EQ(en, want);
  std::vector<FooterNavLink> zh = ResolveFooterNavLinks("zh-cn");
  ASSERT_EQ(zh.size(), want.size());
  EXPECT_EQ(zh[0].Label, "帮助");
  EXPECT_EQ(zh[1].Label, "条款");
  EXPECT_EQ(zh[2].Label, "privacy");

  std::vector<SitePageNavItem> defaults = defaultSitePageNavItems();
  ASSERT_EQ(defaults.size(), 7u);
  // Default sort values go up in tens by position: index 4 gives 50 and index 5 gives 60.
  EXPECT_EQ(defaults[4].Sort, 50);
  EXPECT_EQ(defaults[5].Sort, 60);
  EXPECT_EQ(defaults[5].Label, "Questions");
  // Built-in pages keep an empty label in the list, so that the text can still be looked up for
  // each locale when links are resolved.
  EXPECT_EQ(defaults[0].Label, "");

  List value = footerNavLinksValue({want[0]});
  EXPECT_EQ(value[0]["Stem"], Value("help"));
  EXPECT_EQ(value[0]["External"], Value(false));
}

TEST_F(ChromeFooterNavTest, AddressRules) {
  struct Case {
    const char* in;
    const char* out;  // when err is empty
    const char* err;
  };
  // A blank address becomes the page's own path, built from the stem "help". Accepted addresses
  // come back trimmed but otherwise unchanged, including their letter case, while the scheme test
  // ignores case. The messages distinguish a script or data scheme, an external address with a
  // missing or malformed host or port, and a string that is neither a path nor http(s).
  const Case cases[] = {
      {"  ", "/help", ""},
      {" /docs/help?x=1 ", "/docs/help?x=1", ""},
      {"//cdn.example.com/x", "//cdn.example.com/x", ""},
      {"HTTPS://Example.com/Path", "HTTPS://Example.com/Path", ""},
      {"http://user@example.com:8080", "http://user@example.com:8080", ""},
      {"JavaScript:alert(1)", "", "unsafe url scheme"},
      {"data:text/html,x", "", "unsafe url scheme"},
      {"vbscript:x", "", "unsafe url scheme"},
      {"http://", "", "invalid external url"},
      {"https:///path", "", "invalid external url"},
      {"http://exa mple.com", "", "invalid external url"},
      {"http://example.com:80x", "", "invalid external url"},
      {"/a/../b", "", "url path traversal denied"},
      {"/a b", "", "invalid url characters"},
      {"/a\"onclick=", "", "invalid url characters"},
      {"help", "", "url must start with / or http(s)://"},
      {"ftp://x", "", "url must start with / or http(s)://"},
  };
  for (const Case& c : cases) {
    auto got = normalizeSitePageNavURL(c.in, "help");
    if (std::string(c.err).empty()) {
      ASSERT_TRUE(got) << c.in << ": " << got.error().message;
      EXPECT_EQ(*got, c.out) << c.in;
    } else {
      ASSERT_FALSE(got) << c.in;
      EXPECT_EQ(got.error().message, c.err) << c.in;
    }
  }
}

TEST_F(ChromeFooterNavTest, NormalisationKeepsOneEntryPerPageInSortOrder) {
  std::string label64, label65;
  // Each of these characters takes three bytes in UTF-8, so 64 of them make 192 bytes. That label
  // must pass, which shows the limit counts characters.
  for (int i = 0; i < 64; ++i) label64 += "页";
  label65 = label64 + "页";
  std::vector<SitePageNavItem> given = {
      {"gone", true, "", "", 1},           // no such page: dropped
      {" about ", false, label64, "", 5},  // trimmed stem
      {"terms", true, "T", "https://x.example/t", 70},
      {"help", true, "H", "", 70},       // same sort as terms: ordered by stem
      {"faq", true, "", "", 0},          // 0: by position (60)
      {"terms", true, "T2", "/t2", 70},  // a later entry for a stem wins
  };
  auto items = normalizeSitePageNavItems(given);
  ASSERT_TRUE(items) << items.error().message;
  // help, jobs (70 by position) and terms share 70: ordered by stem.
  EXPECT_EQ(stemsOf(*items), (std::vector<std::string>{"about", "privacy", "contact", "faq", "help", "jobs", "terms"}));
  EXPECT_EQ((*items)[0], (SitePageNavItem{"about", false, label64, "/about", 5}));
  EXPECT_EQ((*items)[3].Sort, 60);
  EXPECT_EQ((*items)[6].URL, "/t2");

  // Being the later entry for "help", this one replaces the valid one, and its 65-character label
  // fails the whole list.
  given.push_back({"help", true, label65, "", 0});
  auto tooLong = normalizeSitePageNavItems(given);
  ASSERT_FALSE(tooLong);
  EXPECT_EQ(tooLong.error().message, "label too long");
}

TEST_F(ChromeFooterNavTest, SaveWritesTheFileAndResolvesTheSavedList) {
  std::vector<SitePageNavItem> items = LoadSitePagesNav();
  // No file exists yet, so the loaded list is the default one and these indexes follow page order.
  items[0].Enabled = false;                     // help
  items[1].URL = "https://terms.example.com/";  // terms
  items[2].Label = "  ";                        // privacy: default text
  ASSERT_TRUE(SaveSitePagesNav(items));
  std::filesystem::path file = kSitePagesNavFile;
  EXPECT_EQ(test::fileMode(file), std::filesystem::perms(0644));
  // A leftover .tmp would mean that the final rename did not happen.
  EXPECT_FALSE(std::filesystem::exists(file.string() + ".tmp"));
  std::string text = test::readFileBytes(file);
  EXPECT_TRUE(text.starts_with("{\n  \"items\": [\n    {\n      \"stem\": \"help\",\n      \"enabled\": false,"))
      << text;

  std::vector<FooterNavLink> links = ResolveFooterNavLinks("en");
  // Seven pages less the disabled one. Disabled entries stay in the file but yield no link, so
  // terms moves up to index 0.
  ASSERT_EQ(links.size(), 6u);
  EXPECT_EQ(links[0], (FooterNavLink{"terms", "Terms", "https://terms.example.com/", true}));
  EXPECT_EQ(links[1].Label, "privacy");

  // A later process reads the same list back from the file.
  resetSitePagesNavCacheForTest();
  EXPECT_EQ(ResolveFooterNavLinks("en"), links);

  items[3].URL = "javascript:alert(1)";
  auto refused = SaveSitePagesNav(items);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message, "unsafe url scheme");
  // Checking comes before writing: a refused list leaves the earlier file byte for byte as it was.
  EXPECT_EQ(test::readFileBytes(file), text);
}

TEST_F(ChromeFooterNavTest, AFileWithAnUnsafeEntryIsRejectedWhole) {
  writeNavFile(
      "\xEF\xBB\xBF{\"items\":[{\"stem\":\"help\",\"enabled\":false},"
      "{\"stem\":\"terms\",\"enabled\":true,\"url\":\"javascript:alert(1)\"}]}");
  // The "help" entry is valid and disabled, yet it comes back enabled with the defaults, because
  // one bad address discards the entire file. The leading byte order mark is there as well.
  EXPECT_EQ(LoadSitePagesNav(), defaultSitePageNavItems());

  // Without this reset the next load could answer from the list already in memory and miss the new
  // file.
  resetSitePagesNavCacheForTest();
  writeNavFile("{\"items\":[{\"stem\":\"help\",\"enabled\":false}]}");
  std::vector<SitePageNavItem> items = LoadSitePagesNav();
  EXPECT_FALSE(items[0].Enabled);
  EXPECT_EQ(items.size(), 7u);  // the missing pages get their default entries
}

}  // namespace
}  // namespace vt::core
