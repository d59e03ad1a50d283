/*
 * Tests how items that replace one another are linked, and what becomes of those links and of the
 * files when one item is deleted. The fixture empties the item tables before each test and offers
 * small helpers that insert rows and read single values back. A test builds a chain of versions,
 * calls release to run the code under test in a committed transaction, then reads the rows to see
 * where versions and files ended up. ItemLineage is used to confirm that a version can still reach
 * the files it names.
 */
#include "services/records/item_versions.h"

#include <gtest/gtest.h>

#include "core/db/convert.h"
#include "core/db/database.h"
#include "core/db/transaction.h"
#include "support/schema_loader.h"

namespace vt {
namespace {

class ItemVersions : public test::InstallSchemaTest {
 protected:
  void SetUp() override {
    InstallSchemaTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    auto opened = OpenMySQL(*suiteConfig_);
    ASSERT_TRUE(opened) << opened.error().message;
    db = *opened;
    // Starts each test without leftover rows, since a file named by an item from an earlier test
    // could change what a release returns.
    for (const char* table : {"vt_items", "vt_item_files", "vt_item_download_rows", "vt_item_screenshots",
                              "vt_item_archive_entries"}) {
      ASSERT_TRUE(db->UpdatePrepared(std::string("DELETE FROM ") + table));
    }
  }
  void TearDown() override {
    if (db) (void)db->Close();
  }

  // A published item; replaces names the item it is a version of (0: none).
  int64_t item(int64_t replaces = 0, int64_t video = 0) {
    // Zero is stored as SQL NULL, so an item without a predecessor or video has no link at all.
    auto id = db->InsertPrepared(
        "INSERT INTO vt_items (user_id, title, status, replaces_item_id, video_file_id) VALUES (7, 't', 2, ?, ?)",
        {replaces > 0 ? Value(replaces) : Value(), video > 0 ? Value(video) : Value()});
    EXPECT_TRUE(id) << id.error().message;
    return id.value_or(0);
  }
  int64_t file(int64_t itemID) {
    auto id = db->InsertPrepared(
        "INSERT INTO vt_item_files (item_id, user_id, kind, object_key, status) VALUES (?, 7, 'archive', 'k', 'ready')",
        {itemID});
    EXPECT_TRUE(id) << id.error().message;
    return id.value_or(0);
  }
  void exec(const std::string& sql, const SqlArgs& args) { ASSERT_TRUE(db->UpdatePrepared(sql, args)) << sql; }
  // Gives -1 when the query fails or finds nothing; no id has that value, so the comparison in the
  // test fails visibly.
  int64_t value(const std::string& sql, const SqlArgs& args) {
    auto v = db->GetOnePrepared(sql, args);
    return v ? toInt64(*v) : -1;
  }
  int64_t boundTo(int64_t fileID) { return value("SELECT item_id FROM vt_item_files WHERE id = ?", {fileID}); }
  int64_t replaces(int64_t itemID) {
    return value("SELECT COALESCE(replaces_item_id, 0) FROM vt_items WHERE id = ?", {itemID});
  }

  // Returns the files left for the deletion to remove. The commit comes before the return, so the
  // checks that follow read the final state.
  std::vector<int64_t> release(int64_t itemID) {
    auto tx = Transaction::Begin(*db);
    EXPECT_TRUE(tx);
    // EXPECT_TRUE doesn't stop the function, so without this return the next line would use a
    // transaction that never began.
    if (!tx) return {};
    auto own = releaseItemFromVersionsTx(**tx, itemID);
    EXPECT_TRUE(own) << own.error().message;
    EXPECT_TRUE((*tx)->Commit());
    return own.value_or(std::vector<int64_t>{});
  }

  std::shared_ptr<Database> db;
};

TEST_F(ItemVersions, ALineageRunsBackThroughReplacedItemsOnly) {
  const int64_t first = item(), second = item(first), third = item(second), other = item();
  ItemLineage lineage(*db, third);
  EXPECT_TRUE(lineage.holds(third));
  EXPECT_TRUE(lineage.holds(first));
  EXPECT_TRUE(lineage.holds(second));
  EXPECT_FALSE(lineage.holds(other));
  EXPECT_FALSE(lineage.holds(0));
  EXPECT_FALSE(ItemLineage(*db, first).holds(second)) << "an item never uses its versions' files";
  EXPECT_FALSE(ItemLineage(*db, 0).holds(first));

  // A long chain is followed kMaxItemLineage items deep; a corrupt loop ends too.
  std::vector<int64_t> chain{item()};
  for (int i = 0; i < 40; ++i) chain.push_back(item(chain.back()));
  ItemLineage deep(*db, chain.back());
  // The starting item counts towards the limit. With 41 items and a limit of, say, 10, chain[31]
  // is the oldest one held and chain[30] is already out of reach.
  EXPECT_TRUE(deep.holds(chain[chain.size() - kMaxItemLineage]));
  EXPECT_FALSE(deep.holds(chain[chain.size() - kMaxItemLineage - 1]));
  // Now first and second replace each other, so the constructor has to stop by itself for this
  // test to finish.
  exec("UPDATE vt_items SET replaces_item_id = ? WHERE id = ?", {second, first});
  EXPECT_FALSE(ItemLineage(*db, second).holds(other));
}

TEST_F(ItemVersions, ADeletedItemHandsItsVersionsAndTheirFilesOnToTheItemItReplaced) {
  const int64_t original = item(), doomed = item(original);
  const int64_t shared = file(doomed), shot = file(doomed), video = file(doomed), own = file(doomed);
  const int64_t first = item(doomed, video), second = item(doomed), unrelated = item();
  // Together with the video passed to item and the screenshot row, this covers three ways in which
  // a version can name a file. The file own is named by the doomed item alone.
  exec("INSERT INTO vt_item_download_rows (item_id, sort_order, file_id) VALUES (?, 0, ?), (?, 0, ?)",
       {second, shared, doomed, own});
  exec("INSERT INTO vt_item_screenshots (item_id, file_id) VALUES (?, ?)", {first, shot});
  // Archive entries carry their own item_id, which has to move along with the file.
  exec("INSERT INTO vt_item_archive_entries (file_id, item_id, rel_path) VALUES (?, ?, 'a.txt')", {shared, doomed});

  EXPECT_EQ(release(doomed), std::vector<int64_t>{own});
  EXPECT_EQ(replaces(first), original);
  EXPECT_EQ(replaces(second), original);
  EXPECT_EQ(replaces(unrelated), 0);
  for (int64_t f : {shared, shot, video}) EXPECT_EQ(boundTo(f), original) << f;
  EXPECT_EQ(boundTo(own), doomed) << "the deletion's own to remove";
  EXPECT_EQ(value("SELECT item_id FROM vt_item_archive_entries WHERE file_id = ?", {shared}), original);
  EXPECT_TRUE(ItemLineage(*db, second).holds(boundTo(shared)));
}

TEST_F(ItemVersions, DeletingTheFirstItemMakesItsOldestVersionTheHead) {
  const int64_t doomed = item();
  const int64_t shared = file(doomed), own = file(doomed);
  // The order of creation matters: older must come before newer to be picked as the head.
  const int64_t older = item(doomed), newer = item(doomed), later = item(newer);
  exec("INSERT INTO vt_item_download_rows (item_id, sort_order, file_id) VALUES (?, 0, ?)", {newer, shared});

  EXPECT_EQ(release(doomed), std::vector<int64_t>{own});
  EXPECT_EQ(replaces(older), 0);
  EXPECT_EQ(replaces(newer), older);
  EXPECT_EQ(replaces(later), newer) << "only the deleted item's own versions move";
  EXPECT_EQ(boundTo(shared), older);
  // The path is later, newer, older, and older now owns the shared file.
  EXPECT_TRUE(ItemLineage(*db, later).holds(boundTo(shared)));

  // An item nobody replaces keeps every file, whoever names them, and changes nothing else.
  const int64_t lone = item(), named = file(lone), free = file(lone);
  exec("INSERT INTO vt_item_screenshots (item_id, file_id) VALUES (?, ?)", {older, named});
  // The file named is still bound to lone, yet it is left out of the list because a screenshot of
  // older refers to it.
  EXPECT_EQ(release(lone), std::vector<int64_t>{free}) << "a file another item names is never the deletion's";
  EXPECT_EQ(boundTo(named), lone);
}

}  // namespace
}  // namespace vt
