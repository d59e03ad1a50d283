// The shared item deletion: the cascade's handling of listed files, the purge targets that
// leave out files other items still use, and the store purge that runs only after the commit.
#include "services/item_delete/item_delete.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "core/config/config_store.h"
#include "db/convert.h"
#include "db/database.h"
#include "db/transaction.h"
#include "stores/items/item_deletion.h"
#include "support/schema_loader.h"

namespace vt::services {

using namespace db;
using namespace vt::core;

namespace {

using ::testing::ElementsAre;

// Each test gets its own connection and empty item and file tables, then builds its rows with
// item() and file() and reads the result back with count(). The connection stays null when SetUp
// stops early, so TearDown checks it before closing.
class ItemDeleteService : public test::InstallSchemaTest {
 protected:
  void SetUp() override {
    InstallSchemaTest::SetUp();
    // An ASSERT or skip in the base SetUp returns only from that function, so its outcome has to
    // be tested here before suiteConfig_ is used.
    if (IsSkipped() || HasFatalFailure()) return;
    auto opened = OpenMySQL(*suiteConfig_);
    ASSERT_TRUE(opened) << opened.error().message;
    db = *opened;
    // The tests reuse small fixed ids such as 1 and 10, so rows left by an earlier test would
    // clash with the inserts or distort the counts.
    for (const char* sql : {"DELETE FROM vt_items", "DELETE FROM vt_item_files", "DELETE FROM vt_item_archive_entries",
                            "DELETE FROM vt_item_download_rows", "DELETE FROM vt_item_screenshots"}) {
      ASSERT_TRUE(db->UpdatePrepared(sql)) << sql;
    }
  }
  void TearDown() override {
    if (db) (void)db->Close();
  }

  // An archive of 0 is stored as NULL, meaning no archive file. The tests call item(1, 10) before
  // file(10, ...), so an item may name a file row that does not exist yet.
  void item(int64_t id, int64_t archive = 0) {
    ASSERT_TRUE(db->InsertPrepared(
        "INSERT INTO vt_items (id, user_id, title, status, archive_file_id) VALUES (?, 1, 't', 2, ?)",
        {id, archive > 0 ? Value(archive) : Value()}));
  }
  // An itemID of 0 stores NULL, a file that belongs to no item. One archive entry is added per
  // file so a test can see whether entries go or stay with their file.
  void file(int64_t id, int64_t itemID, const char* key) {
    ASSERT_TRUE(
        db->InsertPrepared("INSERT INTO vt_item_files (id, item_id, user_id, kind, object_key, status) VALUES (?, ?, "
                           "1, 'archive', ?, 'ready')",
                           {id, itemID > 0 ? Value(itemID) : Value(), key}));
    ASSERT_TRUE(db->InsertPrepared("INSERT INTO vt_item_archive_entries (file_id, rel_path) VALUES (?, 'a')", {id}));
  }
  // A failed query gives -1, which no expectation here uses, so a broken query cannot pass as a
  // count of 0.
  int64_t count(const std::string& sql, const SqlArgs& args = {}) {
    auto v = db->GetOnePrepared(sql, args);
    return v ? toInt64(*v) : -1;
  }

  std::shared_ptr<Database> db;
};

TEST_F(ItemDeleteService, CascadeDeletesListedFilesOnceAndDetachesTheRest) {
  item(1);
  file(7, 1, "k/7.zip");
  file(8, 1, "k/8.zip");
  file(9, 1, "k/9.zip");
  // The list holds 7 twice and a 0 that matches no file, and the cascade must still succeed. File
  // 8 belongs to the item but is left out on purpose.
  ASSERT_TRUE(withTransaction(*db, [&](Transaction& tx) { return stores::deleteItemCascadeTx(tx, 1, {7, 7, 0, 9}); }));
  EXPECT_EQ(count("SELECT COUNT(*) FROM vt_item_files WHERE id IN (7, 9)"), 0);
  EXPECT_EQ(count("SELECT COUNT(*) FROM vt_item_archive_entries WHERE file_id IN (7, 9)"), 0);
  EXPECT_EQ(count("SELECT COUNT(*) FROM vt_item_files WHERE id = 8 AND item_id IS NULL"), 1)
      << "an unlisted file no longer points at the deleted item";
  // File 8 keeps its row, so its archive entry must survive too.
  EXPECT_EQ(count("SELECT COUNT(*) FROM vt_item_archive_entries WHERE file_id = 8"), 1);
  EXPECT_EQ(count("SELECT COUNT(*) FROM vt_items WHERE id = 1"), 0);
  EXPECT_TRUE(withTransaction(*db, [&](Transaction& tx) { return stores::deleteItemCascadeTx(tx, 424242, {}); }))
      << "an item that does not exist deletes nothing and succeeds";
}

TEST_F(ItemDeleteService, PurgeTargetsLeaveOutFilesOtherItemsUse) {
  item(1, 10);
  item(2, 11);  // a later version names file 11 of item 1 as its archive
  // The leading space and slash are dropped when the purge key is built: " /k/ten.zip" is expected
  // as "k/ten.zip".
  file(10, 1, " /k/ten.zip");
  file(11, 1, "k/eleven.zip");
  file(12, 1, "k/../escape.zip");
  file(13, 0, "k/row.zip");   // named by a download row of item 1 only
  file(14, 0, "k/shot.png");  // a screenshot of item 1 and of item 2
  ASSERT_TRUE(db->InsertPrepared("INSERT INTO vt_item_download_rows (item_id, file_id) VALUES (1, 13)"));
  ASSERT_TRUE(db->InsertPrepared("INSERT INTO vt_item_screenshots (item_id, file_id) VALUES (1, 14), (2, 14)"));

  auto targets = collectItemFilePurgeTargets(*db, 1);
  ASSERT_TRUE(targets) << targets.error().message;
  // Of files 10 to 14, item 2 still uses 11 as its archive and 14 as a screenshot, so 10, 12 and
  // 13 remain. File 12 stays in the id list although its key is withheld, so the two lists differ
  // in length and must not be paired by index.
  EXPECT_THAT(targets->fileIDs, ElementsAre(10, 12, 13));
  EXPECT_THAT(targets->objectKeys, ElementsAre("k/ten.zip", "k/row.zip")) << "a key with \"..\" is never sent";

  std::vector<std::string> purged;
  // Starting at -1 makes the later check for 0 prove that the callback ran and that its query
  // worked.
  int64_t rowsAtPurge = -1;
  auto done = deleteItemWithFiles(*db, GetConfig().get(), 1, [&](const std::vector<std::string>& keys) -> Status {
    rowsAtPurge = count("SELECT COUNT(*) FROM vt_items WHERE id = 1");
    purged = keys;
    return fail("store down");
  });
  ASSERT_TRUE(done);
  EXPECT_EQ(rowsAtPurge, 0) << "the store is asked only after the commit";
  EXPECT_THAT(purged, ElementsAre("k/ten.zip", "k/row.zip"));
  EXPECT_FALSE(done->purged) << "a store failure is reported, the deletion stands";
  // Row 12 is deleted as well, though its key was never handed to the store.
  EXPECT_EQ(count("SELECT COUNT(*) FROM vt_item_files WHERE id IN (10, 12, 13)"), 0);
  EXPECT_EQ(count("SELECT COUNT(*) FROM vt_item_files WHERE id IN (11, 14)"), 2) << "files in use stay";
  EXPECT_EQ(count("SELECT COUNT(*) FROM vt_items WHERE id = 2 AND archive_file_id = 11"), 1);
}

// Items 2 and 3 are pending versions that replace item 1. Version 2 names file 10 through a
// download row, while version 3 names no file.
TEST_F(ItemDeleteService, NewVersionsKeepTheFilesTheyShare) {
  item(1, 10);  // the published item
  file(10, 1, "k/shared.zip");
  file(11, 1, "k/only-mine.zip");
  ASSERT_TRUE(db->InsertPrepared(
      "INSERT INTO vt_items (id, user_id, title, status, replaces_item_id) VALUES (2, 1, 'v2', 1, 1)"));
  ASSERT_TRUE(db->InsertPrepared("INSERT INTO vt_item_download_rows (item_id, file_id) VALUES (2, 10)"));
  ASSERT_TRUE(db->InsertPrepared(
      "INSERT INTO vt_items (id, user_id, title, status, replaces_item_id) VALUES (3, 1, 'v3', 1, 1)"));

  // The owner withdrawing a pending version leaves the published item's files where they are.
  ASSERT_TRUE(deleteItemInTransaction(*db, 3, {}));
  EXPECT_EQ(count("SELECT COUNT(*) FROM vt_item_files WHERE item_id = 1"), 2);

  std::vector<std::string> purged;
  auto done = deleteItemWithFiles(*db, GetConfig().get(), 1, [&](const std::vector<std::string>& keys) -> Status {
    purged = keys;
    return {};
  });
  ASSERT_TRUE(done);
  // File 10 is still named by version 2, so only the key of file 11 reaches the store.
  EXPECT_THAT(purged, ElementsAre("k/only-mine.zip"));
  EXPECT_EQ(count("SELECT COUNT(*) FROM vt_item_files WHERE id = 10 AND item_id = 2"), 1)
      << "the version that names the shared file now holds it";
  // The link to the deleted item is cleared, so version 2 does not point at a row that is gone.
  EXPECT_EQ(count("SELECT COUNT(*) FROM vt_items WHERE id = 2 AND replaces_item_id IS NULL"), 1);
}

TEST_F(ItemDeleteService, DatabaseFailureDeletesAndPurgesNothing) {
  item(1, 10);
  file(10, 1, "k/ten.zip");
  // Taking away a table the cascade needs makes it fail partway, after the purge targets were
  // collected.
  ASSERT_TRUE(db->UpdatePrepared("RENAME TABLE vt_orders TO vt_orders_away"));
  bool asked = false;
  auto done = deleteItemWithFiles(*db, GetConfig().get(), 1, [&](const std::vector<std::string>&) -> Status {
    asked = true;
    return {};
  });
  // The table is renamed back before the first check on the result, because a failing ASSERT would
  // leave the test and later tests would miss the table.
  ASSERT_TRUE(db->UpdatePrepared("RENAME TABLE vt_orders_away TO vt_orders"));
  ASSERT_FALSE(done);
  EXPECT_EQ(done.error().step, ItemDeleteStep::Cascade);
  EXPECT_FALSE(asked);
  // The item and its file are both still there, so nothing of the failed cascade was committed.
  EXPECT_EQ(count("SELECT COUNT(*) FROM vt_items WHERE id = 1"), 1);
  EXPECT_EQ(count("SELECT COUNT(*) FROM vt_item_files WHERE id = 10"), 1);
}

}  // namespace
}  // namespace vt::services
