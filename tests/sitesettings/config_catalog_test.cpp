/*
 * Checks the settings catalogue and its helpers by calling them directly, with no fixture. The
 * first two tests cover its shape: the size, keys and sections of the real catalogue, then how a
 * small made-up one is grouped for the screen. The last two cover the pair that turns stored bytes
 * into MiB for display and a posted MiB figure back into bytes, or into an error with a message.
 */
#include "sitesettings/config_catalog.h"

#include <gtest/gtest.h>

#include <set>

#include "core/i18n/translate.h"

namespace vt::sitesettings {

using namespace vt::core;

namespace {

TEST(ConfigCatalogTest, TwentySevenUniqueKeysInKnownSectionsInSaveOrder) {
  const auto& catalog = adminCfgCatalog();
  ASSERT_EQ(catalog.size(), 27u);
  EXPECT_EQ(catalog.front().Key, "site_name");
  EXPECT_EQ(catalog[10].Key, "preview_max_unzip_bytes");
  EXPECT_EQ(catalog.back().Key, "ai_search_history_messages");
  std::set<std::string> keys;
  const std::set<std::string> sections(adminCfgSections().begin(), adminCfgSections().end());
  for (const adminCfgMeta& meta : catalog) {
    EXPECT_TRUE(keys.insert(meta.Key).second) << meta.Key;
    EXPECT_TRUE(sections.contains(meta.SectionID)) << meta.Key;
  }
  EXPECT_EQ(catalog[4].storeType(), "number") << "the group picker stores a number";
  EXPECT_EQ(catalog[3].storeType(), "boolean");
}

TEST(ConfigCatalogTest, SectionsKeepCatalogueOrderAndSkipEmptyOnes) {
  const std::vector<adminCfgMeta> catalog{
      {"b", "string", "B", "", "admin-config-ai"},
      {"a", "string", "A", "hint", "admin-config-site"},
      {"c", "number", "C", " ", "admin-config-ai"},
  };
  // The input lists an AI row first, yet the site section comes out first, so the order of
  // sections doesn't follow the rows. Inside a section the rows do keep their order, b before c.
  auto views = buildAdminConfigSections(catalog);
  ASSERT_EQ(views.size(), 2u);
  EXPECT_EQ(views[0].ID, "admin-config-site");
  EXPECT_EQ(views[0].Title, T("handlers.admin_config.section.admin-config-site"));
  ASSERT_EQ(views[1].Items.size(), 2u);
  EXPECT_EQ(views[1].Items[0].Key, "b");
  EXPECT_EQ(views[1].Items[0].Label, T("handlers.admin_config.label.b"));
  EXPECT_EQ(views[0].Items[0].Hint, T("handlers.admin_config.hint.a"));
  EXPECT_EQ(views[1].Items[1].Hint, " ") << "a blank built-in hint stays as it is";
}

TEST(ConfigCatalogTest, BytesAreShownInMiB) {
  // Whole MiB are shown without decimals, others with two: 1500000 / 1048576 = 1.4305 gives 1.43.
  // Negative values and text that isn't a number come back unchanged.
  const std::pair<const char*, const char*> cases[] = {
      {"52428800", "50"}, {"1500000", "1.43"}, {"524288", "0.50"}, {"0", "0"},
      {"", ""},           {"abc", "abc"},      {"-5", "-5"},       {"9223372036854775807", "8796093022208"},
  };
  for (auto [in, out] : cases) EXPECT_EQ(bytesCfgToMiBDisplay(in), out) << in;
}

TEST(ConfigCatalogTest, MiBBecomeBytesOrAReason) {
  // A comma counts as the decimal point: 1.5 * 1048576 = 1572864. 0.0000001 MiB is about a tenth
  // of a byte and becomes 0.
  const std::pair<const char*, const char*> good[] = {
      {"50", "52428800"}, {"1,5", "1572864"}, {" 0 ", "0"}, {"0.0000001", "0"}, {"+2", "2097152"},
  };
  for (auto [in, out] : good) {
    auto bytes = miBPostToBytesCfg(in);
    ASSERT_TRUE(bytes) << in;
    EXPECT_EQ(*bytes, out) << in;
  }
  EXPECT_EQ(miBPostToBytesCfg("  ").error().message, T("handlers.admin_config.err_mib_required"));
  EXPECT_EQ(miBPostToBytesCfg("-1").error().message, T("handlers.admin_config.err_mib_negative"));
  EXPECT_EQ(miBPostToBytesCfg("inf").error().message, T("handlers.admin_config.err_mib_negative"));
  EXPECT_EQ(miBPostToBytesCfg("1e300").error().message, T("handlers.admin_config.err_mib_too_large"));
  // An int64 ends just below 2^63 bytes, which is 8796093022208 MiB, so this finite figure is
  // already too large.
  EXPECT_EQ(miBPostToBytesCfg("9000000000000").error().message, T("handlers.admin_config.err_mib_too_large"));
  EXPECT_FALSE(miBPostToBytesCfg("ten"));
  EXPECT_FALSE(miBPostToBytesCfg("1.5.2"));
}

}  // namespace
}  // namespace vt::sitesettings
