/*
 * Checks the printf-like formatter behind translated texts, then loads the packs shipped with the
 * site. A wrong or missing argument must give readable text rather than an error.
 */
#include "core/i18n/format_values.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "core/i18n/catalog.h"
#include "core/i18n/locale_code.h"

namespace vt {
namespace {

TEST(I18nFormatValues, Verbs) {
  struct Case {
    const char* format;
    List args;
    const char* want;
  } cases[] = {
      {"%s and %d", {"a", 42}, "a and 42"},
      {"%v|%v|%v", {nullptr, true, 1.5}, "<nil>|true|1.5"},
      {"%04d", {7}, "0007"},
      {"%04d", {-7}, "-007"},
      {"%+d", {5}, "+5"},
      {"%.2f", {1.005}, "1.00"},
      {"%.2f", {3}, "3.00"},
      {"%6.1f|", {2.25}, "   2.2|"},
      {"%q", {"say \"hi\"\n"}, R"("say \"hi\"\n")"},
      {"%5s|%-5s|", {"ab", "cd"}, "   ab|cd   |"},
      {"%3s|", {"中文"}, " 中文|"},
      {"%.1s", {"中文"}, "中"},
      {"%x %x", {255, "hi"}, "ff 6869"},
      {"100%%", {}, "100%"},
      {"%w", {"boom"}, "boom"},
      {"%[2]s-%[1]s-%s", {"a", "b"}, "b-a-b"},
      {"%d", {"text"}, "text"},      // a value of another type never reads memory it is not
      {"%s %d", {"a"}, "a %!d(MISSING)"},
      {"%s", {"a", "unused"}, "a"},
      {"end %", {}, "end %!(NOVERB)"},
      {"no verbs", {1}, "no verbs"},
  };
  // Rounding works on the stored binary value: 1.005 lies just below its decimal form and gives
  // 1.00, while 2.25 is exact and its tie goes to the even digit, 2.2. Width and precision count
  // characters, not bytes. After "%[1]s" a plain "%s" takes argument 2.
  for (const Case& c : cases) EXPECT_EQ(formatValues(c.format, c.args), c.want) << c.format;
}

// The packs shipped with the site parse and carry the keys the locale layer asks for.
TEST(I18nShippedPacks, LoadWithTheLocaleLayerKeys) {
  const char* source = std::getenv("VANTREL_SOURCE_DIR");
  if (!source) GTEST_SKIP() << "VANTREL_SOURCE_DIR not set";
  const auto previous = LanguageDir();
  SetLanguageDir(std::filesystem::path(source) / "language");
  ASSERT_TRUE(InitLocales());
  for (const char* code : {"en", "zh-cn"}) {
    ASSERT_TRUE(LocaleAvailable(code)) << code;
    for (const char* key : {"lang_en", "lang_zh_cn", "error_invalid_request", "locale_switch_disabled",
                            "locale_switched_ok"}) {
      // A lookup that finds nothing returns the key, so any other text means it was found.
      EXPECT_NE(TLocale(code, key), key) << code << " " << key;
    }
  }
  // Without its own text zh-cn would answer in English, and the two would be equal.
  EXPECT_NE(TLocale("en", "locale_switched_ok"), TLocale("zh-cn", "locale_switched_ok"));
  SetLanguageDir(previous);
}

}  // namespace
}  // namespace vt
