#include <gtest/gtest.h>

#include "core/db/database.h"
#include "core/i18n/site_language.h"
#include "core/i18n/site_language_bootstrap.h"
#include "i18n_pack_fixture.h"
#include "support/test_db.h"

namespace vt {
namespace {

using BootstrapWithoutDatabaseTest = test::LanguageDirTest;

TEST_F(BootstrapWithoutDatabaseTest, BrandDefaultWithSwitchingAllowed) {
  loadStandardPacks();
  SetLanguageSwitchAllowed(false);
  BootstrapSiteLanguage(nullptr);
  EXPECT_EQ(GetSiteLanguageDefault(), "en");
  EXPECT_TRUE(LanguageSwitchAllowed());
}

// The stored settings in a real vt_config table, applied over packs in a temporary directory.
class I18nBootstrapSiteLanguageTest : public test::DatabaseTest {
 protected:
  void SetUp() override {
    test::DatabaseTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    auto opened = OpenMySQL(dbConfig);
    ASSERT_TRUE(opened) << opened.error().message;
    db = *opened;
    ASSERT_TRUE(db->UpdatePrepared(
        "CREATE TABLE vt_config (id BIGINT AUTO_INCREMENT PRIMARY KEY, config_key VARCHAR(128) NOT NULL, "
        "config_value TEXT NULL, config_type VARCHAR(16) NOT NULL DEFAULT 'string', description VARCHAR(255) NULL, "
        "updated_at BIGINT NOT NULL DEFAULT 0, UNIQUE KEY uk_config_key (config_key))"));
    previousDir_ = LanguageDir();
    SetLanguageDir(workdir_.root());
    workdir_.write("en/common.json", R"({"greet":"Hello"})");
    workdir_.write("zh-cn/common.json", R"({"greet":"你好"})");
    ASSERT_TRUE(InitLocales());
  }
  void TearDown() override {
    if (db) db->Close();
    SetLanguageDir(previousDir_);
    SetLanguageSwitchAllowed(true);
    SetSiteLanguageDefault("");
  }

  void set(const char* key, const char* value) {
    ASSERT_TRUE(db->InsertPrepared("INSERT INTO vt_config (config_key, config_value) VALUES (?, ?)", {key, value}));
  }

  std::shared_ptr<Database> db;

 private:
  test::ScopedWorkdir workdir_;
  std::filesystem::path previousDir_;
};

TEST_F(I18nBootstrapSiteLanguageTest, BlankSettingsKeepTheBuildDefault) {
  set("language_default", "  ");
  SetLanguageSwitchAllowed(false);
  BootstrapSiteLanguage(db.get());
  EXPECT_EQ(GetSiteLanguageDefault(), "en");
  EXPECT_TRUE(LanguageSwitchAllowed());
}

TEST_F(I18nBootstrapSiteLanguageTest, StoredSettingsApply) {
  set("language_default", "zh-TW");
  set("language_allow_switch", " Off ");
  BootstrapSiteLanguage(db.get());
  EXPECT_EQ(GetSiteLanguageDefault(), "zh-cn");
  EXPECT_FALSE(LanguageSwitchAllowed());
}

TEST_F(I18nBootstrapSiteLanguageTest, UnknownCodeAndUnreadableFlagFallBack) {
  set("language_default", "xx");
  set("language_allow_switch", "sometimes");
  BootstrapSiteLanguage(db.get());
  EXPECT_EQ(GetSiteLanguageDefault(), "en");
  EXPECT_TRUE(LanguageSwitchAllowed());
}

}  // namespace
}  // namespace vt
