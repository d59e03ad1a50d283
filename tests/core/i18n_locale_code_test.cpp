/*
 * Checks how a language code from outside becomes the code of a pack, or "" when there is none,
 * and how a code is written for the HTML lang attribute.
 */
#include <gtest/gtest.h>

#include "core/i18n/locale_code.h"
#include "i18n_pack_fixture.h"

namespace vt::core {
namespace {

using LocaleCodeTest = test::LanguageDirTest;

TEST_F(LocaleCodeTest, NormalizeLocale) {
  write("pt-br/common.json", "{}");
  write("fr/deep/texts.json", "{}");
  write("de/readme.txt", "");
  write("a/b/common.json", "{}");  // reachable only through a slash, which is refused
  write(".hidden/common.json", "{}");

  const std::pair<const char*, const char*> cases[] = {
      {"cn", "zh-cn"},    {"zh", "zh-cn"},    {"ZH-CN", "zh-cn"},   {"zh_cn", "zh-cn"},
      {"zh-hk", "zh-cn"}, {"zh-tw", "zh-cn"}, {"zh-Hans", "zh-cn"}, {"zh-hant", "zh-cn"},
      {"en", "en"},       {"en-gb", "en"},    {" EN-US\t", "en"},   {"en_us", "en"},
      {"", ""},           {"   ", ""},        {"en_gb", ""},        {"zh_tw", ""},
      {"PT-BR", "pt-br"}, {"fr", "fr"},       {"de", ""},           {"xx", ""},
      {"a/b", ""},        {"a\\b", ""},       {"../en", ""},        {".hidden", ""},
      {"fr\n", "fr"},     {"f\x01r", ""},
  };
  // The aliases are exact: en_us and zh_cn are known with an underscore, en_gb and zh_tw are not.
  // Other codes need a pack directory holding JSON, so fr is accepted and de refused. Spaces and
  // line breaks are trimmed at the ends only.
  for (const auto& [in, want] : cases) EXPECT_EQ(NormalizeLocale(in), want) << "input: " << in;
}

TEST_F(LocaleCodeTest, HTMLLangAttr) {
  write("pt-br/common.json", "{}");
  const std::pair<const char*, const char*> cases[] = {
      {"", "en"},
      {"en", "en"},
      {"en-US", "en"},
      {"en-gb", "en"},
      {"zh-TW", "zh-CN"},
      {"zh", "zh-CN"},
      {"zh-hans", "zh-CN"},
      {"zh-cn", "zh-CN"},
      {"pt-br", "pt-BR"},
      {"fr", "fr"},
      {"sr-latn-rs", "sr-latn-rs"},
      {" De-at ", "de-AT"},
  };
  // No pack is needed here, as fr shows. A two-part code gets its region in capitals; sr-latn-rs,
  // with three parts, stays as it is.
  for (const auto& [in, want] : cases) EXPECT_EQ(HTMLLangAttr(in), want) << "input: " << in;
}

}  // namespace
}  // namespace vt::core
