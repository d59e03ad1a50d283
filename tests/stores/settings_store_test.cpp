// The settings store on a real vt_config table.
#include <gtest/gtest.h>

#include "core/site_config_table_fixture.h"
#include "stores/settings/setting_reads.h"
#include "stores/settings/setting_writes.h"
#include "stores/shared/placeholders.h"

namespace vt::stores {
namespace {

// The marks are joined by commas with none trailing, so the text fits between the brackets of an
// SQL IN list; zero values give an empty string.
TEST(PlaceholdersTest, OneMarkPerValue) {
  EXPECT_EQ(placeholders(0), "");
  EXPECT_EQ(placeholders(1), "?");
  EXPECT_EQ(placeholders(3), "?,?,?");
}

using SettingsStoreTest = test::SiteConfigTableTest;

TEST_F(SettingsStoreTest, ReadsByKeyAndByKeyList) {
  ASSERT_TRUE(
      db->UpdatePrepared("INSERT INTO vt_config (config_key, config_value, config_type, description) VALUES "
                         "('a', ' one ', 'string', 'first'), ('b', NULL, 'number', NULL), ('c', 'x', 'string', '')"));
  EXPECT_EQ(readSettingValue(*db, "a").value(), std::optional<std::string>(" one "));
  EXPECT_EQ(readSettingValue(*db, "b").value(), std::optional<std::string>("")) << "NULL reads as blank";
  // A missing key is nullopt, which keeps it apart from a stored NULL, read above as a blank
  // string.
  EXPECT_EQ(readSettingValue(*db, "missing").value(), std::nullopt);

  // Unknown keys are left out without an error, so three keys give two records. The loop below
  // picks its check by key because the order of the records is not part of the test.
  auto listed = readSettings(*db, {"b", "a", "missing"});
  ASSERT_TRUE(listed) << listed.error().message;
  ASSERT_EQ(listed->size(), 2u);
  for (const SettingRecord& setting : *listed) {
    if (setting.key == "a") {
      EXPECT_EQ(setting.description, "first");
    } else {
      EXPECT_EQ(setting.type, "number");
    }
  }
  // An empty key list must succeed with no records; MySQL rejects an empty IN () as a syntax
  // error.
  EXPECT_TRUE(readSettings(*db, {}).value().empty());
  EXPECT_EQ(readAllSettings(*db).value().size(), 3u);
}

TEST_F(SettingsStoreTest, TheTwoUpsertsKeepOrReplaceTheType) {
  ASSERT_TRUE(upsertSettingValue(*db, "k", "1", "number", "described", 100));
  // On an existing key this upsert changes the value but keeps the type and description from the
  // first insert.
  ASSERT_TRUE(upsertSettingValue(*db, "k", "2", "string", "other", 200));
  auto kept = readSettings(*db, {"k"}).value().at(0);
  EXPECT_EQ(kept.value, "2");
  EXPECT_EQ(kept.type, "number");
  EXPECT_EQ(kept.description, "described");

  // This variant also replaces the type. It takes no description, and the stored one must survive.
  ASSERT_TRUE(upsertSettingValueAndType(*db, "k", "3", "boolean", 300));
  auto replaced = readSettings(*db, {"k"}).value().at(0);
  EXPECT_EQ(replaced.value, "3");
  EXPECT_EQ(replaced.type, "boolean");
  EXPECT_EQ(replaced.description, "described");
  EXPECT_EQ(db->GetOnePrepared("SELECT updated_at FROM vt_config WHERE config_key = 'k'").value(), Value(300));
}

TEST_F(SettingsStoreTest, AFailingStatementIsAnError) {
  // With the table gone, each read and write must return an error, so a failed statement cannot
  // pass for a missing key or an empty list.
  ASSERT_TRUE(db->UpdatePrepared("DROP TABLE vt_config"));
  EXPECT_FALSE(readSettingValue(*db, "a"));
  EXPECT_FALSE(readSettings(*db, {"a"}));
  EXPECT_FALSE(readAllSettings(*db));
  EXPECT_FALSE(upsertSettingValue(*db, "a", "1", "string", "", 1));
  EXPECT_FALSE(upsertSettingValueAndType(*db, "a", "1", "string", 1));
}

}  // namespace
}  // namespace vt::stores
