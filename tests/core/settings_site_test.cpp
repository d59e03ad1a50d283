/*
 * Pins down how values stored in vt_config are read as text, flags and integers, and when the
 * caller's default takes their place. Each test fills a fresh table with set(), which only
 * inserts, or with upsertSiteConfig, which can also change an existing key. The later tests check
 * settings built on these readers: the public store address and the site language.
 */
#include <gtest/gtest.h>

#include "core/settings/site_settings.h"
#include "site_config_table_fixture.h"

namespace vt::core {
namespace {

using SettingsSiteTest = test::SiteConfigTableTest;

TEST_F(SettingsSiteTest, TextReadsTrimmedAndTheDefaultOnlyForAMissingRow) {
  set("plain", "  value  ");
  set("null_value", nullptr);
  set("blank", "   ");
  EXPECT_EQ(siteConfigString(*db, "plain", "d"), "value");
  // A NULL or blank row counts as present and reads as empty text; only a missing row gives the
  // default.
  EXPECT_EQ(siteConfigString(*db, "null_value", "d"), "");
  EXPECT_EQ(siteConfigString(*db, "blank", "d"), "");
  EXPECT_EQ(siteConfigString(*db, "missing", "d"), "d");
}

TEST_F(SettingsSiteTest, FlagsReadTheKnownWordsAndOtherwiseTheDefault) {
  struct Case {
    const char* stored;
    bool fallback;
    bool want;
  };
  // Words are matched without regard to case or surrounding spaces. Unknown words, "2" and blank
  // text give the fallback, so "maybe" is tried with both fallbacks.
  const Case cases[] = {
      {"TRUE", false, true}, {" on ", false, true},   {"1", false, true},  {"Yes", false, true},
      {"off", true, false},  {"0", true, false},      {"No", true, false}, {"FALSE", true, false},
      {"maybe", true, true}, {"maybe", false, false}, {"  ", true, true},  {"2", false, false},
  };
  int i = 0;
  for (const Case& c : cases) {
    // config_key is unique, so each case needs a key of its own.
    std::string key = "flag_" + std::to_string(i++);
    set(key.c_str(), c.stored);
    EXPECT_EQ(siteConfigBool(*db, key, c.fallback), c.want) << "'" << c.stored << "'";
  }
  EXPECT_TRUE(siteConfigBool(*db, "missing", true));
  EXPECT_FALSE(siteConfigBool(*db, "missing", false));
}

TEST_F(SettingsSiteTest, IntegersStayWithinThe32BitRange) {
  struct Case {
    const char* stored;
    int32_t want;
  };
  // Out-of-range numbers and empty text give the default 99, but text that is not wholly a number
  // gives 0: "12abc" is neither 12 nor 99.
  const Case cases[] = {
      {"42", 42},
      {" -7 ", -7},  // the text reading is trimmed before conversion
      {"2147483647", 2147483647},
      {"2147483648", 99},  // one above the range: the default
      {"-2147483648", INT32_MIN},
      {"-2147483649", 99},
      {"abc", 0},
      {"12abc", 0},
      {"99999999999999999999", 99},
      {"", 99},
  };
  int i = 0;
  for (const Case& c : cases) {
    std::string key = "int_" + std::to_string(i++);
    set(key.c_str(), c.stored);
    EXPECT_EQ(siteConfigInt(*db, key, 99), c.want) << "'" << c.stored << "'";
  }
  EXPECT_EQ(siteConfigInt(*db, "missing", 5), 5);
}

TEST_F(SettingsSiteTest, UpsertKeepsTypeAndDescriptionOfAnExistingKey) {
  ASSERT_TRUE(upsertSiteConfig(*db, "site_title", "First", "string", "the title"));
  // The second call offers another type and description, and both must be ignored; only the value
  // and the update time change.
  ASSERT_TRUE(upsertSiteConfig(*db, "site_title", "Second", "number", "another description"));
  auto row = db->GetRowPrepared(
      "SELECT config_value, config_type, description, updated_at FROM vt_config "
      "WHERE config_key = ?",
      {"site_title"});
  ASSERT_TRUE(row && *row);
  EXPECT_EQ((**row)["config_value"], Value("Second"));
  EXPECT_EQ((**row)["config_type"], Value("string"));
  EXPECT_EQ((**row)["description"], Value("the title"));
  // The column defaults to 0, so a large value shows that the upsert wrote the time itself.
  EXPECT_GT((**row)["updated_at"].asInt(), 1700000000);

  // A blank key is reported as success but writes nothing, so the count stays at the one row from
  // above.
  EXPECT_TRUE(upsertSiteConfig(*db, "   ", "x", "string", ""));
  EXPECT_EQ(db->GetOnePrepared("SELECT COUNT(*) FROM vt_config").value(), Value(1));
}

TEST_F(SettingsSiteTest, UpsertReturnsTheDatabaseError) {
  ASSERT_TRUE(db->UpdatePrepared("DROP TABLE vt_config"));
  auto st = upsertSiteConfig(*db, "k", "v", "string", "");
  ASSERT_FALSE(st);
  EXPECT_NE(st.error().message.find("vt_config"), std::string::npos);
  // Readers never fail: a failed query reads as the default.
  EXPECT_EQ(siteConfigString(*db, "k", "d"), "d");
}

TEST_F(SettingsSiteTest, PublicStoreURLPrefersTheSettingAndDropsTrailingSlashes) {
  EXPECT_EQ(effectiveR2PublicURL(*db, " https://cdn.example/files/ "), "https://cdn.example/files");
  // All trailing slashes go, not just one; in the first case the surrounding spaces have to go
  // before the slash can be seen as trailing.
  EXPECT_EQ(effectiveR2PublicURL(*db, "https://cdn.example//"), "https://cdn.example");
  EXPECT_EQ(effectiveR2PublicURL(*db, ""), "");
  set("r2_public_base", " https://media.example// ");
  EXPECT_EQ(effectiveR2PublicURL(*db, "https://cdn.example"), "https://media.example");
}

TEST_F(SettingsSiteTest, SiteLanguageSettingsFallBackToTheBuildDefault) {
  set("language_default", "  ");
  auto blank = readSiteLanguageSettings(*db, "zh-CN");
  EXPECT_EQ(blank.locale, "zh-CN");
  // No row exists for language_allow_switch yet, and a missing flag allows switching.
  EXPECT_TRUE(blank.allowSwitch);

  // The key already exists, so set() would break the unique key here; the upsert replaces the
  // blank value.
  ASSERT_TRUE(upsertSiteConfig(*db, "language_default", "en", "string", ""));
  set("language_allow_switch", "off");
  auto set1 = readSiteLanguageSettings(*db, "zh-CN");
  EXPECT_EQ(set1.locale, "en");
  EXPECT_FALSE(set1.allowSwitch);

  // An unknown word counts like a missing flag, so switching is allowed again after "off".
  ASSERT_TRUE(upsertSiteConfig(*db, "language_allow_switch", "whatever", "boolean", ""));
  EXPECT_TRUE(readSiteLanguageSettings(*db, "zh-CN").allowSwitch);
}

}  // namespace
}  // namespace vt::core
