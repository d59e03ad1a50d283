/*
 * Checks how storage settings are merged, cached and mirrored to disk. Each database test starts
 * with the four override rows deleted and the process cache empty, then writes rows through
 * setSite, fills a Config and compares what the merge returns. SyncR2RuntimeCache takes such a
 * merge result and replaces the cache and the state file together, while effectiveR2Config answers
 * from the cache and merges when that is empty. Because the cache belongs to the process, it has
 * to be emptied around each of these tests.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "core/settings/site_settings.h"
#include "db/database.h"
#include "services/storage/r2_settings.h"
#include "support/schema_loader.h"
#include "support/scoped_workdir.h"

namespace vt::services {

using namespace db;
using namespace vt::core;

namespace {

namespace fs = std::filesystem;

// SetUp deletes these rows, since a value left by an earlier test would override the one from the
// configuration.
const char* const kOverrideKeys[] = {"r2_endpoint", "r2_bucket", "r2_access_key", "r2_secret_key"};

// Complete on its own, as endpoint, bucket and both keys are non-blank. Region, presign time and
// size limits are not assigned here, so tests can see the defaults come in.
R2Config fileSection() {
  R2Config r2;
  r2.accountID = "acct";
  r2.accessKeyID = "file-key";
  r2.secretAccessKey = "file-secret";
  r2.bucket = "file-bucket";
  r2.endpoint = "https://file.example.com";
  r2.publicURL = "https://cdn.example.com";
  r2.keyPrefix = "up/";
  return r2;
}

// Copies the whole stream buffer, line breaks included. A file that cannot be opened gives an
// empty string.
std::string readSettingsFile(const fs::path& path) {
  std::ostringstream out;
  out << std::ifstream(path).rdbuf();
  return out.str();
}

class StorageSettingsTest : public test::InstallSchemaTest {
 protected:
  void SetUp() override {
    test::InstallSchemaTest::SetUp();
    // A skip or fatal assertion in the base SetUp only returns from that function, so it must be
    // checked here before the database is opened.
    if (IsSkipped() || HasFatalFailure()) return;
    auto opened = OpenMySQL(*suiteConfig_);
    ASSERT_TRUE(opened) << opened.error().message;
    db = *opened;
    for (const char* key : kOverrideKeys)
      ASSERT_TRUE(db->DeletePrepared("DELETE FROM vt_config WHERE config_key = ?", {key}));
    SyncR2RuntimeCache(std::nullopt);  // the process cache starts empty
  }
  void TearDown() override {
    // Runs before the members are destroyed, so the state file is removed while workdir still
    // exists.
    SyncR2RuntimeCache(std::nullopt);
    // TearDown also runs after a skipped or failed SetUp, when db is still null.
    if (db) (void)db->Close();
  }

  // Writing a key again replaces its value. A failed assertion here leaves only this helper; the
  // calling test is marked failed but carries on.
  void setSite(const char* key, const char* value) { ASSERT_TRUE(upsertSiteConfig(*db, key, value, "string", "")); }

  test::ScopedWorkdir workdir;
  std::shared_ptr<Database> db;
};

TEST_F(StorageSettingsTest, SiteSettingsAloneCompleteTheSettingsWithDefaults) {
  // The padding must be trimmed from all four values before they are used.
  for (const char* key : kOverrideKeys) setSite(key, "  from-db  ");
  Config config;  // no r2 section
  auto merged = mergeR2FromDBAndConfig(*db, &config);
  ASSERT_TRUE(merged);
  EXPECT_EQ(merged->endpoint, "from-db");
  EXPECT_EQ(merged->bucket, "from-db");
  EXPECT_EQ(merged->accessKeyID, "from-db");
  EXPECT_EQ(merged->secretAccessKey, "from-db");
  EXPECT_EQ(merged->region, "auto");
  EXPECT_EQ(merged->presignSeconds, 900);
  EXPECT_EQ(merged->maxScreenshotMB, 15);
  EXPECT_EQ(merged->maxVideoMB, 500);
  EXPECT_EQ(merged->maxArchiveMB, 500);
}

TEST_F(StorageSettingsTest, OnlyNonBlankSiteSettingsOverrideTheFile) {
  // A blank row counts as no row, so the bucket from the configuration stays.
  setSite("r2_bucket", "   ");
  setSite("r2_endpoint", " https://db.example.com ");
  Config config;
  config.r2 = fileSection();
  // A blank region and a negative presign time count as unset and become "auto" and 900, while the
  // positive limit of 42 is kept.
  config.r2->region = "   ";
  config.r2->presignSeconds = -5;
  config.r2->maxVideoMB = 42;
  auto merged = mergeR2FromDBAndConfig(*db, &config);
  ASSERT_TRUE(merged);
  EXPECT_EQ(merged->bucket, "file-bucket");
  EXPECT_EQ(merged->endpoint, "https://db.example.com");
  EXPECT_EQ(merged->region, "auto");
  EXPECT_EQ(merged->presignSeconds, 900);
  EXPECT_EQ(merged->maxVideoMB, 42);
  EXPECT_EQ(merged->keyPrefix, "up/");

  // The file's values alone stand without the site settings; without a configuration nothing does.
  EXPECT_EQ(r2FromConfigFile(&config).value().endpoint, "https://file.example.com");
  EXPECT_FALSE(mergeR2FromDBAndConfig(*db, nullptr));
}

TEST_F(StorageSettingsTest, IncompleteSettingsYieldNoneAndRemoveTheStateFile) {
  Config config;
  config.r2 = fileSection();
  config.r2->bucket = " ";
  // A mirror left by an earlier run goes at start-up, and no lookup brings one back.
  workdir.write(kR2RuntimeFile, "{}");
  // The merge yields none, and syncing none deletes the file instead of leaving old settings on
  // disk.
  SyncR2RuntimeCache(mergeR2FromDBAndConfig(*db, &config));
  EXPECT_FALSE(fs::exists(kR2RuntimeFile));
  EXPECT_FALSE(effectiveR2Config(*db, &config));
  EXPECT_FALSE(fs::exists(kR2RuntimeFile));

  // While incomplete, every lookup merges afresh and so sees a later site setting.
  setSite("r2_bucket", "late-bucket");
  auto now = effectiveR2Config(*db, &config);
  ASSERT_TRUE(now);
  EXPECT_EQ(now->bucket, "late-bucket");
  // The lookup itself filled the cache and wrote the mirror, with no explicit sync.
  EXPECT_TRUE(fs::exists(kR2RuntimeFile));
}

TEST_F(StorageSettingsTest, CompleteSettingsAreCachedUntilTheNextSync) {
  Config config;
  config.r2 = fileSection();
  setSite("r2_bucket", "first");
  auto first = effectiveR2Config(*db, &config);
  ASSERT_TRUE(first);
  EXPECT_EQ(first->bucket, "first");
  // The lookup returned a copy, so this edit must not show up in the later lookups.
  first->bucket = "changed by the caller";

  setSite("r2_bucket", "second");
  EXPECT_EQ(effectiveR2Config(*db, &config).value().bucket, "first");
  EXPECT_EQ(cachedR2Config().value().bucket, "first");  // the cache answers alone

  // Only a sync with a fresh merge moves the cache from "first" to "second".
  SyncR2RuntimeCache(mergeR2FromDBAndConfig(*db, &config));
  EXPECT_EQ(effectiveR2Config(*db, &config).value().bucket, "second");
}

TEST_F(StorageSettingsTest, StateFileMirrorsTheSettingsWithoutTheSecret) {
  Config config;
  config.r2 = fileSection();
  config.r2->secretAccessKey = "s3cr3t-from-file";
  SyncR2RuntimeCache(mergeR2FromDBAndConfig(*db, &config));

  std::string text = readSettingsFile(kR2RuntimeFile);
  // The exact comparison fixes field order, indentation and the lack of a final newline. The
  // secret's field stays present with an empty value.
  EXPECT_EQ(text,
            "{\n"
            "  \"account_id\": \"acct\",\n"
            "  \"access_key_id\": \"file-key\",\n"
            "  \"secret_access_key\": \"\",\n"
            "  \"bucket\": \"file-bucket\",\n"
            "  \"endpoint\": \"https://file.example.com\",\n"
            "  \"region\": \"auto\",\n"
            "  \"public_url\": \"https://cdn.example.com\",\n"
            "  \"key_prefix\": \"up/\",\n"
            "  \"presign_seconds\": 900,\n"
            "  \"max_screenshot_mb\": 15,\n"
            "  \"max_video_mb\": 500,\n"
            "  \"max_archive_mb\": 500\n"
            "}");
  EXPECT_EQ(text.find("s3cr3t"), std::string::npos);
  struct stat st {};
  ASSERT_EQ(::stat(kR2RuntimeFile, &st), 0);
  // The mask keeps just the permission bits: the owner may read and write, group and others
  // nothing.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_FALSE(fs::exists(std::string(kR2RuntimeFile) + ".tmp"));

  // A secret that came from the site settings stays out of the file as well.
  setSite("r2_secret_key", "db-secret");
  SyncR2RuntimeCache(mergeR2FromDBAndConfig(*db, &config));
  // Shows that the database secret is really in use; without this, its absence from the file would
  // prove little.
  EXPECT_EQ(cachedR2Config().value().secretAccessKey, "db-secret");
  EXPECT_EQ(readSettingsFile(kR2RuntimeFile).find("db-secret"), std::string::npos);

  SyncR2RuntimeCache(mergeR2FromDBAndConfig(*db, nullptr));
  EXPECT_FALSE(fs::exists(kR2RuntimeFile));
  EXPECT_FALSE(cachedR2Config());
}

TEST(StorageSettings, CredentialsAreReadyOnlyWhenAllFourAreNonBlank) {
  EXPECT_FALSE(r2CredentialsReady(std::nullopt));
  R2Config r2 = fileSection();
  EXPECT_TRUE(r2CredentialsReady(r2));
  // Blanks one required field at a time on a new copy, so each refusal is due to that field alone.
  // The tab shows that blank means more than spaces.
  for (std::string R2Config::*field :
       {&R2Config::endpoint, &R2Config::accessKeyID, &R2Config::secretAccessKey, &R2Config::bucket}) {
    R2Config missing = r2;
    missing.*field = " \t";
    EXPECT_FALSE(r2CredentialsReady(missing));
  }
}

}  // namespace
}  // namespace vt::services
