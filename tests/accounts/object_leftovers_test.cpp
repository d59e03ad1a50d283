// Objects left in the store by a back-office item deletion whose purge failed after the commit:
// they are recorded with the deletion, and the hourly sweep deletes them from the real test store
// once it answers, keeping them while it does not.
#include "services/item_files/object_leftovers.h"

#include <gtest/gtest.h>

#include <ctime>

#include "services/item_delete/item_delete.h"
#include "support/tcp_faults.h"
#include "upload_fixture.h"

namespace vt::accounts {

using namespace vt::db;
using namespace vt::services;
using namespace vt::core;

namespace {

class ObjectLeftoversTest : public test::UploadTest {
 protected:
  void SetUp() override {
    test::UploadTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    ASSERT_TRUE(db->UpdatePrepared("DELETE FROM vt_storage_leftovers"));
  }
  int64_t count(const std::string& sql) { return toInt64(*db->GetOnePrepared(sql)); }
};

TEST_F(ObjectLeftoversTest, AFailedPurgeIsRecordedAndSweptLater) {
  const std::string archive = test::UploadStore::uniqueKey("/left.zip");
  const std::string shot = test::UploadStore::uniqueKey("/left.png");
  const std::string neverStored = test::UploadStore::uniqueKey("/gone.png");
  for (const std::string& key : {archive, shot}) store->put(key, "bytes of " + key);
  ASSERT_TRUE(db->InsertPrepared("INSERT INTO vt_items (id, user_id, title, status) VALUES (1, 1, 't', 2)"));
  for (const std::string& key : {archive, shot, neverStored}) {
    ASSERT_TRUE(
        db->InsertPrepared("INSERT INTO vt_item_files (item_id, user_id, kind, bucket, object_key, status) VALUES (1, "
                           "1, 'screenshot', ?, ?, 'ready')",
                           {store->bucket(), key}));
  }

  auto deleted = deleteItemWithFiles(*db, GetConfig().get(), 1, [](const std::vector<std::string>&) -> Status {
    return fail("r2 delete: transport error");
  });
  ASSERT_TRUE(deleted) << deleted.error().error.message;
  EXPECT_FALSE(deleted->purged);
  EXPECT_EQ(count("SELECT COUNT(*) FROM vt_item_files WHERE item_id = 1"), 0) << "the rows had committed";
  EXPECT_EQ(count("SELECT COUNT(*) FROM vt_storage_leftovers WHERE attempts = 1 AND last_error = "
                  "'r2 delete: transport error'"),
            3);
  EXPECT_TRUE(store->exists(archive));

  // A store that does not answer keeps every leftover for the next run, with the attempt counted.
  test::HangingServer dead;
  dead.release();
  R2Config unreachable = store->settings();
  unreachable.endpoint = dead.url();
  useStorage(unreachable);
  const int64_t recorded = static_cast<int64_t>(std::time(nullptr));
  const int64_t later = recorded + kLeftoverQuietSeconds + 1;
  auto missed = sweepObjectLeftovers(*db, work->places(), GetConfig().get(), later);
  ASSERT_TRUE(missed) << missed.error().message;
  EXPECT_EQ(*missed, 0);
  EXPECT_EQ(
      count("SELECT COUNT(*) FROM vt_storage_leftovers WHERE attempts = 2 AND updated_at = " + std::to_string(later)),
      3);
  EXPECT_TRUE(store->exists(shot));

  // The store answers again: the objects go (one that was never there counts as gone) and so do the records.
  useStorage(store->settings());
  auto quiet = sweepObjectLeftovers(*db, work->places(), GetConfig().get(), recorded + 1);
  ASSERT_TRUE(quiet) << quiet.error().message;
  EXPECT_EQ(*quiet, 0) << "a key recorded moments ago is left alone";
  EXPECT_TRUE(store->exists(shot));
  auto swept = sweepObjectLeftovers(*db, work->places(), GetConfig().get(), later + 100);
  ASSERT_TRUE(swept) << swept.error().message;
  EXPECT_EQ(*swept, 3);
  EXPECT_FALSE(store->exists(archive));
  EXPECT_FALSE(store->exists(shot));
  EXPECT_EQ(count("SELECT COUNT(*) FROM vt_storage_leftovers"), 0);
  EXPECT_EQ(*sweepObjectLeftovers(*db, work->places(), GetConfig().get(), later + 200), 0) << "nothing left to do";

  // A purge that succeeds records nothing.
  ASSERT_TRUE(db->InsertPrepared("INSERT INTO vt_items (id, user_id, title, status) VALUES (2, 1, 't', 2)"));
  ASSERT_TRUE(
      db->InsertPrepared("INSERT INTO vt_item_files (item_id, user_id, kind, object_key, status) VALUES (2, 1, "
                         "'archive', 'k/x.zip', 'ready')"));
  ASSERT_TRUE(
      deleteItemWithFiles(*db, GetConfig().get(), 2, [](const std::vector<std::string>&) -> Status { return {}; }));
  EXPECT_EQ(count("SELECT COUNT(*) FROM vt_storage_leftovers"), 0);
}

}  // namespace
}  // namespace vt::accounts
