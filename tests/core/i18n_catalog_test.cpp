/*
 * Follows language packs from the files on disk to the translated text. Files are collected in a
 * fixed order and merged into one catalog per locale, InitLocales publishes the result, and
 * lookups then go from the asked locale to the fallback en and at last to the key itself. Writing
 * a pack file changes no lookup until InitLocales runs again, whereas the listing of supported
 * locales follows the directory by itself. The bound locale belongs to a thread and lasts as long
 * as its LocaleBinding.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <barrier>
#include <thread>

#include "core/i18n/catalog.h"
#include "core/i18n/language_folder.h"
#include "core/i18n/locale_code.h"
#include "core/i18n/translate.h"
#include "i18n_pack_fixture.h"
#include "support/eventually.h"

namespace vt::core {
namespace {

using PackTest = test::LanguageDirTest;

// Paths below base with forward slashes, so expectations do not depend on the temporary directory.
std::vector<std::string> relative(const std::vector<std::filesystem::path>& paths, const std::filesystem::path& base) {
  std::vector<std::string> out;
  for (const auto& p : paths) out.push_back(p.lexically_relative(base).generic_string());
  return out;
}

TEST_F(PackTest, CollectsJsonFilesAtAnyDepthInMergeOrder) {
  write("en/zeta.json", "{}");
  write("en/install.json", "{}");
  write("en/common.json", "{}");
  write("en/footer.json", "{}");
  write("en/a/common.json", "{}");
  write("en/a/b/deep.JSON", "{}");
  write("en/notes.txt", "not a pack file");
  write("en/Common.json", "{}");
  mkdir("en/dir.json");

  auto files = collectLocaleJSONPaths(root_ / "en");
  ASSERT_TRUE(files) << files.error().message;
  // The three named files lead only at the top of the pack; a/common.json is sorted with the rest.
  // Those go by bytes, so the capital C of Common.json comes before "a/", and "a/b" before "a/c".
  // The extension matches in either case, and dir.json is left out because it is a directory.
  EXPECT_EQ(relative(*files, root_ / "en"),
            (std::vector<std::string>{"common.json", "footer.json", "install.json", "Common.json", "a/b/deep.JSON",
                                      "a/common.json", "zeta.json"}));
}

// Each value names the file it came from, so the text found tells which file was merged last:
// "other" is set by common.json, then aaa.json, then zzz.json.
TEST_F(PackTest, LaterFilesWinTheMerge) {
  write("en/common.json", R"({"top":"common","nested":"common","fi":"common","other":"common"})");
  write("en/footer.json", R"({"fi":"footer","fo":"footer"})");
  write("en/install.json", R"({"fi":"install","fo":"install"})");
  write("en/sub/common.json", R"({"nested":"sub/common"})");
  write("en/aaa.json", R"({"fo":"aaa","other":"aaa"})");
  write("en/zzz.json", R"({"other":"zzz"})");
  ASSERT_TRUE(InitLocales());

  const std::pair<const char*, const char*> cases[] = {
      {"top", "common"},         // only defined first
      {"nested", "sub/common"},  // a nested common.json merges with the other files
      {"fi", "install"},         // install.json after footer.json
      {"fo", "aaa"},             // any other file after both
      {"other", "zzz"},          // byte order of relative paths
  };
  for (const auto& [key, want] : cases) EXPECT_EQ(TLocale("en", key), want) << key;
}

// Besides broken JSON, a value that is not a string, a root that is not an object and an empty
// file are all refused.
TEST_F(PackTest, LoadFailuresNameTheFile) {
  struct Case {
    const char* content;
    const char* prefix;
  } cases[] = {
      {"{not json", "i18n: json "},
      {R"({"a":1})", "i18n: json "},
      {R"(["a"])", "i18n: json "},
      {"", "i18n: json "},
  };
  for (const Case& c : cases) {
    write("en/common.json", c.content);
    auto st = InitLocales();
    ASSERT_FALSE(st) << c.content;
    // Compares only up to the path and colon, since what follows is the detail of the particular
    // failure.
    EXPECT_TRUE(st.error().message.starts_with(std::string(c.prefix) + (root_ / "en/common.json").string() + ": "))
        << st.error().message;
  }
}

TEST_F(PackTest, AByteOrderMarkAtTheStartOfAFileIsSkipped) {
  write("en/common.json", "\xEF\xBB\xBF{\"greet\":\"Hello\"}");
  // A failure in this pack would not fail InitLocales, it would only leave zh-cn out; the Chinese
  // text below is what shows that the file was read.
  write("zh-cn/common.json", "\xEF\xBB\xBF{\"greet\":\"你好\"}");
  ASSERT_TRUE(InitLocales());
  EXPECT_EQ(TLocale("en", "greet"), "Hello");
  EXPECT_EQ(TLocale("zh-cn", "greet"), "你好");
}

TEST_F(PackTest, FallbackPackFailureIsFatalOtherPacksAreLeftOut) {
  write("en/common.json", R"({"greet":"Hello"})");
  write("fr/common.json", "{broken");
  write("de/common.json", R"({"greet":"Hallo"})");
  ASSERT_TRUE(InitLocales());
  EXPECT_TRUE(LocaleAvailable("en"));
  EXPECT_TRUE(LocaleAvailable("de"));
  EXPECT_FALSE(LocaleAvailable("fr"));
  EXPECT_FALSE(LocaleAvailable("zh-cn"));

  // The same kind of damage in en fails the whole call, because every other locale falls back on
  // it.
  write("en/common.json", R"({"greet":)");
  EXPECT_FALSE(InitLocales());
}

TEST_F(PackTest, MissingFallbackPackFails) {
  write("zh-cn/common.json", R"({"greet":"你好"})");
  auto st = InitLocales();
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error().message, "i18n: fallback locale \"en\" not loaded");
}

TEST_F(PackTest, MissingLanguageDirectoryFailsStartUp) {
  SetLanguageDir(root_ / "absent");
  // Without a directory to list, the answer is a built-in pair, which does not mean that the packs
  // can be loaded. An existing directory without packs lists en alone.
  EXPECT_EQ(SupportedLocales(), (std::vector<std::string>{"en", "zh-cn"}));
  EXPECT_FALSE(InitLocales());
}

TEST_F(PackTest, DiscoveryOrderAndSkippedDirectories) {
  write("zh-cn/common.json", "{}");
  write("Pt-BR/common.json", "{}");
  write("fr/deep/x.json", "{}");
  write("en/common.json", "{}");
  write(".hidden/common.json", "{}");
  write("empty/readme.txt", "");
  write("loose.json", "{}");
  write("de/common.json", "{}");
  // en and zh-cn come first and the others follow in alphabetical order, with Pt-BR lowered to
  // pt-br. A JSON file at any depth makes a pack, so fr counts, while a hidden directory, one
  // without JSON and a loose file do not.
  EXPECT_EQ(SupportedLocales(), (std::vector<std::string>{"en", "zh-cn", "de", "fr", "pt-br"}));
}

TEST_F(PackTest, TheKeptListingFollowsChangesOfTheDirectory) {
  namespace fs = std::filesystem;
  write("en/common.json", "{}");
  write("fr/common.json", "{}");
  // Times well in the past, as on a running site: the listing is kept until a time changes.
  auto age = [&] {
    const auto past = fs::file_time_type::clock::now() - std::chrono::hours(1);
    for (const auto& pack : fs::directory_iterator(root_)) fs::last_write_time(pack.path(), past);
    fs::last_write_time(root_, past);
  };
  // Without this the files just written would carry the present time, and a change made straight
  // after could leave a time that looks the same.
  age();
  using Codes = std::vector<std::string>;
  EXPECT_EQ(SupportedLocales(), (Codes{"en", "fr"}));
  EXPECT_EQ(NormalizeLocale("de"), "");

  // A change shows once the second in which the listing is not looked at again is over.
  write("de/common.json", "{}");
  EXPECT_TRUE(test::eventually([] { return SupportedLocales() == Codes{"en", "de", "fr"}; })) << "a pack added";
  EXPECT_EQ(NormalizeLocale("de"), "de");

  age();
  // Reading the listing here makes sure that one without the flag is kept before the flag is
  // written; otherwise the next check could pass on a first look.
  EXPECT_FALSE(languageFolder()->flagURLs.contains("fr"));
  // A new file changes the time of fr/ but not that of the language directory above it, so this
  // change can be seen only at the pack.
  write("fr/flag.svg", "<svg/>");
  EXPECT_TRUE(test::eventually([] { return languageFolder()->flagURLs.contains("fr"); })) << "a flag added";
  EXPECT_EQ(languageFolder()->flagURLs.at("fr"), "/language/fr/flag.svg");

  age();
  fs::remove_all(root_ / "fr");
  EXPECT_TRUE(test::eventually([] { return SupportedLocales() == Codes{"en", "de"}; })) << "a pack removed";
  EXPECT_EQ(NormalizeLocale("fr"), "");
}

TEST_F(PackTest, NoPackDirectoriesListsTheFallbackAlone) {
  write("empty/readme.txt", "");
  EXPECT_EQ(SupportedLocales(), (std::vector<std::string>{"en"}));
}

TEST_F(PackTest, LookupFallbacks) {
  loadStandardPacks();
  write("de/common.json", "{}");  // loaded but empty: the fallback catalog answers
  // loadStandardPacks has already published its catalogs; loading again brings in de.
  ASSERT_TRUE(InitLocales());

  struct Case {
    const char* locale;
    const char* key;
    const char* want;
  } cases[] = {
      {"zh-cn", "greet", "你好"},
      {"zh-cn", "handlers.admin_items.saved", "已保存"},  // last dotted segment
      {"en", "handlers.admin_items.saved", "Saved"},
      {"zh-cn", "blank_in_zh", "From English"},  // empty text counts as missing
      {"zh-cn", "only_en", "English only"},
      {"zh-cn", "area.only_en", "English only"},  // segment in the fallback pack
      {"zh-cn", "nowhere", "nowhere"},
      {"en", "nowhere.at.all", "nowhere.at.all"},
      {"fr", "greet", "Hello"},  // no pack: fallback
      {"", "greet", "Hello"},
      {" ZH-TW ", "greet", "你好"},  // alias, normalised first
      {"de", "greet", "Hello"},
      {"zh-cn", "trailing.", "trailing."},
  };
  // For "area.only_en" the full key is in no pack, so its last segment "only_en" is tried, which
  // zh-cn lacks and en has. "trailing." has an empty last segment, and the key comes back
  // unchanged.
  for (const Case& c : cases) EXPECT_EQ(TLocale(c.locale, c.key), c.want) << c.locale << " " << c.key;
}

// Names a locale only while exactly one is loaded, and each InitLocales replaces what the previous
// one published.
TEST_F(PackTest, SoleLoadedLocale) {
  write("en/common.json", R"({"a":"b"})");
  ASSERT_TRUE(InitLocales());
  EXPECT_EQ(soleLoadedLocale(), "en");
  write("zh-cn/common.json", R"({"a":"c"})");
  ASSERT_TRUE(InitLocales());
  EXPECT_EQ(soleLoadedLocale(), "");
}

TEST_F(PackTest, TranslatesInTheBoundLocaleElseTheFallback) {
  loadStandardPacks();
  EXPECT_EQ(CurrentLocale(), "en");
  EXPECT_EQ(T("greet"), "Hello");
  EXPECT_EQ(htmlLang(), "en");
  {
    LocaleBinding outer("zh-cn");
    EXPECT_EQ(T("greet"), "你好");
    EXPECT_EQ(htmlLang(), "zh-CN");
    {
      // Bindings nest: the end of this block brings back zh-cn, not the fallback.
      LocaleBinding inner("en");
      EXPECT_EQ(T("greet"), "Hello");
    }
    EXPECT_EQ(T("greet"), "你好");
    EXPECT_EQ(Tf("greet"), "你好");
  }
  EXPECT_EQ(T("greet"), "Hello");
}

TEST_F(PackTest, ConcurrentBindingsStayOnTheirOwnThread) {
  loadStandardPacks();
  constexpr int kRounds = 2000;
  std::barrier sync(2);
  auto serve = [&](const char* locale, const char* want, int& wrong) {
    LocaleBinding binding(locale);
    for (int i = 0; i < kRounds; ++i) {
      // Both threads meet here every 100 rounds, 20 times in all, so their lookups keep
      // overlapping instead of one thread finishing before the other starts. They must run the
      // same number of rounds, or one would wait at the barrier for ever.
      if (i % 100 == 0) sync.arrive_and_wait();
      if (T("greet") != want || CurrentLocale() != locale) ++wrong;
    }
  };
  // Each thread counts into its own variable, read only after the joins, so neither needs to be
  // atomic.
  int wrongZh = 0, wrongEn = 0;
  std::thread a(serve, "zh-cn", "你好", std::ref(wrongZh));
  std::thread b(serve, "en", "Hello", std::ref(wrongEn));
  a.join();
  b.join();
  EXPECT_EQ(wrongZh, 0);
  EXPECT_EQ(wrongEn, 0);
  EXPECT_EQ(CurrentLocale(), "en");  // this thread never had a binding
}

TEST_F(PackTest, TfFormatsTheTranslatedText) {
  write("en/common.json", R"({"count":"%d of %s","swap":"%[2]s before %[1]s"})");
  write("zh-cn/common.json", R"({"count":"共 %[2]s 中的第 %[1]d 个"})");
  ASSERT_TRUE(InitLocales());
  EXPECT_EQ(Tf("count", 3, "files"), "3 of files");
  EXPECT_EQ(Tf("swap", "a", "b"), "b before a");
  LocaleBinding zh("zh-cn");
  // The Chinese text takes its arguments by number, so a translation can change their order while
  // the call stays the same.
  EXPECT_EQ(Tf("count", 3, "files"), "共 files 中的第 3 个");
}

}  // namespace
}  // namespace vt::core
