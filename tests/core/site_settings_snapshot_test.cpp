// The settings kept for a database: kept between reads, read again after a write through any
// process of the site, never keeping a failed read, and never serving another handle.
#include "core/settings/site_settings_snapshot.h"

#include <gtest/gtest.h>

#include "core/settings/site_settings.h"
#include "db/changes/change_feed.h"
#include "db/database.h"
#include "site_config_table_fixture.h"
#include "support/manual_clock.h"
#include "support/other_process.h"

namespace vt::core {

using namespace db;

namespace {

class SiteSettingsSnapshotTest : public test::SiteConfigTableTest {
 protected:
  void SetUp() override {
    SiteConfigTableTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    auto handle = InitDB(dbConfig, keptClock.source());
    ASSERT_TRUE(handle) << handle.error().message;
    published = *handle;
    ASSERT_TRUE(ensureChangeFeedTables(*db));
  }
  void TearDown() override {
    published.reset();
    (void)CloseDB();
    SiteConfigTableTest::TearDown();
  }

  // A write behind the kept settings' back (a hand-made statement on a handle of its own).
  void change(const char* key, const char* value) {
    ASSERT_TRUE(db->UpdatePrepared("UPDATE vt_config SET config_value = ? WHERE config_key = ?", {value, key}));
  }

  // Stands still: a pause of the test's thread never silences the feeds an OtherProcess runs.
  test::ManualClock keptClock;
  std::shared_ptr<Database> published;
};

TEST_F(SiteSettingsSnapshotTest, KeptUntilAWriteOfAnyProcessArrives) {
  set("site_mode", "first");
  EXPECT_EQ(siteConfigString(*published, "site_mode", "d"), "first");
  change("site_mode", "second");
  EXPECT_EQ(siteConfigString(*published, "site_mode", "d"), "first") << "kept between reads";
  EXPECT_EQ(siteConfigString(*published, "SITE_MODE", "d"), "first") << "keys compare without case";

  test::OtherProcess other(published, dbConfig);
  ASSERT_TRUE(upsertSiteConfig(other.db(), "site_mode", "third", "string", ""));
  EXPECT_EQ(siteConfigString(*published, "site_mode", "d"), "first") << "until the change arrives";
  other.deliver();
  EXPECT_EQ(siteConfigString(*published, "site_mode", "d"), "third");

  ASSERT_TRUE(upsertSiteConfig(*published, "site_mode", "fourth", "string", ""));
  EXPECT_EQ(siteConfigString(*published, "site_mode", "d"), "fourth") << "this process's write at once";
  ASSERT_TRUE(upsertSiteConfig(*published, "new_key", "7", "number", ""));
  EXPECT_EQ(siteConfigInt(*published, "new_key", 0), 7);
}

TEST_F(SiteSettingsSnapshotTest, AFailedReadGivesTheDefaultAndIsNotKept) {
  set("site_mode", "stored");
  ASSERT_EQ(siteConfigString(*published, "site_mode", "d"), "stored");
  ASSERT_TRUE(published->UpdatePrepared("RENAME TABLE vt_config TO vt_config_away"));
  EXPECT_EQ(siteConfigString(*published, "site_mode", "d"), "d") << "not the values read before";
  auto failed = storedSiteSetting(*published, "site_mode");
  ASSERT_FALSE(failed);
  EXPECT_NE(failed.error().message.find("vt_config"), std::string::npos);
  ASSERT_TRUE(db->UpdatePrepared("RENAME TABLE vt_config_away TO vt_config"));  // not recorded for the site
  EXPECT_EQ(siteConfigString(*published, "site_mode", "d"), "stored") << "the failure was not kept";
}

TEST_F(SiteSettingsSnapshotTest, OtherHandlesAndANewPublishedHandleReadAfresh) {
  set("site_mode", "first");
  ASSERT_EQ(siteConfigString(*published, "site_mode", "d"), "first");
  change("site_mode", "second");
  EXPECT_EQ(siteConfigString(*db, "site_mode", "d"), "second") << "a private handle reads the row";
  auto republished = InitDB(dbConfig);
  ASSERT_TRUE(republished) << republished.error().message;
  EXPECT_EQ(siteConfigString(**republished, "site_mode", "d"), "second");
}

}  // namespace
}  // namespace vt::core
