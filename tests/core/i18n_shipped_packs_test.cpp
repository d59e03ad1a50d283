#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "core/i18n/catalog.h"
#include "core/i18n/locale_code.h"

namespace vt::core {
namespace {

// The packs shipped with the site parse and carry the keys the locale layer asks for.
TEST(I18nShippedPacks, LoadWithTheLocaleLayerKeys) {
  const char* source = std::getenv("VANTREL_SOURCE_DIR");
  if (!source) GTEST_SKIP() << "VANTREL_SOURCE_DIR not set";
  const auto previous = LanguageDir();
  SetLanguageDir(std::filesystem::path(source) / "language");
  ASSERT_TRUE(InitLocales());
  for (const char* code : {"en", "zh-cn"}) {
    ASSERT_TRUE(LocaleAvailable(code)) << code;
    for (const char* key :
         {"lang_en", "lang_zh_cn", "error_invalid_request", "locale_switch_disabled", "locale_switched_ok"}) {
      EXPECT_NE(TLocale(code, key), key) << code << " " << key;
    }
  }
  EXPECT_NE(TLocale("en", "locale_switched_ok"), TLocale("zh-cn", "locale_switched_ok"));
  SetLanguageDir(previous);
}

}  // namespace
}  // namespace vt::core
