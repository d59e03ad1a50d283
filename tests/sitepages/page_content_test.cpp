/*
 * Tests how the text of a public page is put together from the language pack, the overlays saved
 * under cache/public_pages and a fallback locale. EffectivePublicPageContent merges pack and
 * overlay for one locale, and ResolvePublicPageContent then fills blank page keys from the
 * fallback locale, which is what visitors see. Saving and deleting touch overlays only. The
 * remaining cases cover broken files, refused stems and the limits on title and body.
 */
#include "sitepages/page_content.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "sitepages_fixture.h"

namespace vt::sitepages {
namespace {

namespace fs = std::filesystem;

class PageContentTest : public test::PageStoreTest {
 protected:
  // Writes the file directly, so a test can use values that saving would trim, such as a title
  // made of spaces.
  void overlay(const std::string& locale, const std::string& stem, const std::string& json) {
    test::writeText("cache/public_pages/" + locale + "/" + stem + ".json", json);
  }
};

TEST_F(PageContentTest, OverlayWinsPerKeyAndTheFallbackLocaleFillsOnlyBlankPageKeys) {
  write("en/public/help.json",
        R"({"page.title":"Help","page.body":"<p>en body</p>","page.description":"en desc","extra":"kept"})");
  write("zh-cn/public/help.json", R"({"page.title":"帮助","page.body":"<p>zh body</p>","extra":"zh extra"})");
  overlay("zh-cn", "help", R"({"page.title":"  ","page.keywords":"关键"})");
  overlay("en", "help", R"({"page.description":""})");

  // For the title, the overlay's two spaces replace the zh-cn pack text, count as blank and are
  // then filled with Help from en. The description is missing in zh-cn, and en hides its own pack
  // text behind a blank overlay, so nothing is left to fill it with.
  PageContent zh = ResolvePublicPageContent("zh-cn", "help");
  EXPECT_EQ(zh["page.title"], "Help") << "a blank overlay value hides the pack text, the fallback then shows";
  EXPECT_EQ(zh["page.body"], "<p>zh body</p>");
  EXPECT_EQ(zh["page.keywords"], "关键");
  EXPECT_EQ(zh["page.description"], "") << "blank in the fallback locale too";
  EXPECT_EQ(zh["extra"], "zh extra") << "other keys are carried, never filled";

  PageContent en = ResolvePublicPageContent("en", "help");
  EXPECT_EQ(en["page.description"], "") << "in the fallback locale a blank overlay value stays blank";
  EXPECT_EQ(en["page.title"], "Help");

  PageContent zhOwn = EffectivePublicPageContent("zh-cn", "help");
  EXPECT_EQ(zhOwn["page.title"], "  ") << "the editor sees the language's own value";
  EXPECT_EQ(zhOwn.size(), 5u) << "four page keys and the extra one";

  EXPECT_EQ(ResolvePublicPageContent("xx-unknown", "help")["page.body"], "<p>en body</p>")
      << "an unknown locale reads the fallback locale";
}

TEST_F(PageContentTest, BrokenFilesReadAsEmptyAndAByteOrderMarkIsSkipped) {
  struct Case {
    const char* name;
    std::string text;
    std::size_t members;
  };
  const Case cases[] = {
      {"bom", "\xEF\xBB\xBF{\"page.title\":\"T\"}", 1},
      {"null", "null", 0},
      {"not json", "{\"page.title\":", 0},
      {"number value", R"({"page.title":"T","page.body":3})", 0},
      {"array", R"(["a"])", 0},
  };
  for (const Case& c : cases) {
    test::writeText("f.json", c.text);
    EXPECT_EQ(readJSONStringMap("f.json").size(), c.members) << c.name;
  }
  EXPECT_TRUE(readJSONStringMap("missing.json").empty());

  write("en/public/about.json", "\xEF\xBB\xBF{\"page.title\":\"About us\"}");
  EXPECT_EQ(ResolvePublicPageContent("en", "about")["page.title"], "About us");
  // There is neither a pack file nor an overlay for this page, and callers can still read the four
  // keys without checking for them.
  PageContent none = ResolvePublicPageContent("en", "contact");
  EXPECT_EQ(none.size(), 4u) << "every page key is present, blank";
}

TEST_F(PageContentTest, StemsThatAreNoPublicPageHaveNoContentAndCannotBeWritten) {
  // The pack file exists, so empty content can only come from the stem check.
  write("en/public/secret.json", R"({"page.title":"no"})");
  // Stems are compared exactly here: Help is refused, although creating a custom page lower-cases
  // its stem first.
  for (const char* stem : {"secret", "Help", "../help", "", "help/x"}) {
    EXPECT_TRUE(EffectivePublicPageContent("en", stem).empty()) << stem;
    EXPECT_TRUE(ResolvePublicPageContent("en", stem).empty()) << stem;
    EXPECT_FALSE(PublicPageOverlayConfigured("en", stem)) << stem;
    // The stem is refused even though there are no values to save.
    auto saved = SavePublicPageOverlay("en", stem, nullptr);
    ASSERT_FALSE(saved) << stem;
    EXPECT_EQ(saved.error().message, "无效的页面标识");
    auto deleted = DeletePublicPageOverlay("en", stem);
    ASSERT_FALSE(deleted) << stem;
    EXPECT_EQ(deleted.error().message, "无效的页面标识");
  }
  // The refused saves did not even create the overlay directory.
  EXPECT_FALSE(fs::exists("cache/public_pages"));
}

TEST_F(PageContentTest, SaveWritesTheFourTrimmedKeysInKeyOrderAndReplacesTheFile) {
  // Keys outside the four page keys are dropped, and the missing description is written as a
  // blank.
  const PageContent values{
      {"page.title", "  About  "}, {"page.body", "\n<p>Hi</p>\n"}, {"page.keywords", " a, b "}, {"other", "dropped"}};
  // The locale is normalised before the path is built, so ZH ends up in the zh-cn directory.
  ASSERT_TRUE(SavePublicPageOverlay("ZH", "about", &values));
  EXPECT_EQ(test::readText("cache/public_pages/zh-cn/about.json"),
            "{\n  \"page.body\": \"\\u003cp\\u003eHi\\u003c/p\\u003e\",\n  \"page.description\": \"\",\n"
            "  \"page.keywords\": \"a, b\",\n  \"page.title\": \"About\"\n}");
  EXPECT_TRUE(PublicPageOverlayConfigured("zh-cn", "about"));
  EXPECT_FALSE(PublicPageOverlayConfigured("en", "about"));
  EXPECT_EQ(EffectivePublicPageContent("zh-cn", "about")["page.body"], "<p>Hi</p>");

  // Null values replace the existing file with blanks; they do not delete it.
  ASSERT_TRUE(SavePublicPageOverlay("zh-cn", "about", nullptr));
  EXPECT_EQ(EffectivePublicPageContent("zh-cn", "about")["page.title"], "") << "no values write four blanks";
  std::size_t files = 0;
  for (const auto& entry : fs::directory_iterator("cache/public_pages/zh-cn")) {
    (void)entry;
    ++files;
  }
  EXPECT_EQ(files, 1u) << "no temporary file is left behind";

  auto badLocale = SavePublicPageOverlay("xx", "about", &values);
  ASSERT_FALSE(badLocale);
  EXPECT_EQ(badLocale.error().message, "无效的内容语言") << "saving never falls back to another locale";
}

TEST_F(PageContentTest, TitleAndBodyLimitsCountAfterTrimmingTitleFirst) {
  // The last character takes three bytes, so this title has 120 characters but 122 bytes. It is
  // accepted, which shows that the title limit counts characters.
  const std::string title120 = std::string(119, 'x') + "题";
  const std::string body32k(kPublicPageBodyMaxBytes, 'b');
  struct Case {
    std::string title;
    std::string body;
    const char* error;
  };
  const Case cases[] = {
      {"  " + title120 + "  ", " " + body32k + " ", nullptr},
      {title120 + "x", body32k, "标题超过 120 字上限"},
      {title120, body32k + "b", "正文超过 32KB 上限"},
      {title120 + "x", body32k + "b", "标题超过 120 字上限"},
  };
  for (const Case& c : cases) {
    const PageContent values{{"page.title", c.title}, {"page.body", c.body}};
    // Validating and saving have to agree, so a form can check its values first and get the same
    // message.
    auto st = ValidatePublicPageValues(&values);
    auto saved = SavePublicPageOverlay("en", "terms", &values);
    if (!c.error) {
      EXPECT_TRUE(st);
      EXPECT_TRUE(saved);
      continue;
    }
    ASSERT_FALSE(st);
    EXPECT_EQ(st.error().message, c.error);
    ASSERT_FALSE(saved);
    EXPECT_EQ(saved.error().message, c.error);
  }
  EXPECT_EQ(EffectivePublicPageContent("en", "terms")["page.title"], title120) << "refused saves kept the good one";
  EXPECT_TRUE(ValidatePublicPageValues(nullptr));
}

TEST_F(PageContentTest, DeleteRemovesOnlyThatLocalesOverlayAndAMissingOneIsFine) {
  const PageContent values{{"page.title", "Mine"}};
  ASSERT_TRUE(SavePublicPageOverlay("en", "contact", &values));
  ASSERT_TRUE(SavePublicPageOverlay("zh-cn", "contact", &values));
  ASSERT_TRUE(DeletePublicPageOverlay("en", "contact"));
  EXPECT_FALSE(PublicPageOverlayConfigured("en", "contact"));
  EXPECT_TRUE(PublicPageOverlayConfigured("zh-cn", "contact"));
  // Deleting is repeatable: it succeeds when the overlay is already gone, and also for a page that
  // never had one.
  EXPECT_TRUE(DeletePublicPageOverlay("en", "contact"));
  EXPECT_TRUE(DeletePublicPageOverlay("en", "privacy"));
}

}  // namespace
}  // namespace vt::sitepages
