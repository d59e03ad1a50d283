/*
 * Runs BootstrapSiteLanguage against settings stored in a database table and checks the site
 * default and the switch flag it leaves behind. Both are process-wide, like the language
 * directory, so the fixture puts them back after each test.
 */
#include <gtest/gtest.h>

#include "core/i18n/site_language.h"
#include "core/i18n/site_language_bootstrap.h"
#include "i18n_pack_fixture.h"
#include "site_config_table_fixture.h"

namespace vt::core {
namespace {

// The stored settings in a real vt_config table, applied over packs in a temporary directory.
class I18nBootstrapSiteLanguageTest : public test::SiteConfigTableTest {
 protected:
  void SetUp() override {
    test::SiteConfigTableTest::SetUp();
    // A skip or fatal failure in the base set-up only returns from that function, so it has to be
    // checked here before going on.
    if (IsSkipped() || HasFatalFailure()) return;
    previousDir_ = LanguageDir();
    SetLanguageDir(workdir_.root());
    workdir_.write("en/common.json", R"({"greet":"Hello"})");
    workdir_.write("zh-cn/common.json", R"({"greet":"你好"})");
    ASSERT_TRUE(InitLocales());
  }
  void TearDown() override {
    test::SiteConfigTableTest::TearDown();
    SetLanguageDir(previousDir_);
    SetLanguageSwitchAllowed(true);
    SetSiteLanguageDefault("");
  }

 private:
  test::ScopedWorkdir workdir_;
  std::filesystem::path previousDir_;
};

TEST_F(I18nBootstrapSiteLanguageTest, BlankSettingsKeepTheBuildDefault) {
  set("language_default", "  ");
  // Starts from the opposite of the expected flag, so the last check shows that the bootstrap
  // itself turned switching on.
  SetLanguageSwitchAllowed(false);
  BootstrapSiteLanguage(*db);
  EXPECT_EQ(GetSiteLanguageDefault(), "en");
  EXPECT_TRUE(LanguageSwitchAllowed());
}

TEST_F(I18nBootstrapSiteLanguageTest, StoredSettingsApply) {
  set("language_default", "zh-TW");
  set("language_allow_switch", " Off ");
  // The code goes through the aliases (zh-TW to zh-cn), and the flag is read without regard to
  // case or surrounding spaces.
  BootstrapSiteLanguage(*db);
  EXPECT_EQ(GetSiteLanguageDefault(), "zh-cn");
  EXPECT_FALSE(LanguageSwitchAllowed());
}

TEST_F(I18nBootstrapSiteLanguageTest, UnknownCodeAndUnreadableFlagFallBack) {
  set("language_default", "xx");
  set("language_allow_switch", "sometimes");
  BootstrapSiteLanguage(*db);
  EXPECT_EQ(GetSiteLanguageDefault(), "en");
  EXPECT_TRUE(LanguageSwitchAllowed());
}

}  // namespace
}  // namespace vt::core
