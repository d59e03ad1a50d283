/*
 * Checks item records from plain value mappings up to work inside transactions on a live schema.
 * The first tests need no database. ItemRecordStore opens a connection for each of its tests, and
 * ItemVersions builds on it, empties five tables and adds helpers that insert linked items and
 * files. With these the tests follow who holds a file when an item in a version chain is deleted,
 * how failed statements are reported, how archive listings are replaced, and which uploads count
 * as abandoned.
 */
#include <gtest/gtest.h>

#include <utility>

#include "db/convert.h"
#include "db/database.h"
#include "db/transaction.h"
#include "stores/items/archive_index_rows.h"
#include "stores/items/item_file_reads.h"
#include "stores/items/item_lineage.h"
#include "stores/items/item_reads.h"
#include "stores/items/item_record.h"
#include "stores/items/stale_uploads.h"
#include "support/schema_loader.h"

namespace vt::stores {

using namespace vt::db;

namespace {

TEST(ItemRecords, ResourceKindsAndColumns) {
  struct Case {
    const char* kind;
    int itemType;
    std::optional<int> codeKind;
  };
  // Software has no code kind, while framework and system share item type 1 and differ by code
  // kind alone. Each case is mapped in both directions, so the two functions have to stay
  // inverses.
  const Case cases[] = {{"software", 2, std::nullopt}, {"framework", 1, 1}, {"system", 1, 2}};
  for (const Case& c : cases) {
    auto columns = itemTypeForResourceKind(c.kind);
    ASSERT_TRUE(columns) << c.kind;
    EXPECT_EQ(*columns, (ItemTypeColumns{c.itemType, c.codeKind})) << c.kind;
    EXPECT_EQ(resourceKindOf(c.itemType, c.codeKind), c.kind);
  }
  // Kind names are case-sensitive. A pair that names no kind, such as type 1 without a code kind,
  // gives an empty string and not an error.
  EXPECT_FALSE(itemTypeForResourceKind("Software"));
  EXPECT_EQ(resourceKindOf(1, std::nullopt), "");
  EXPECT_EQ(resourceKindOf(3, 1), "");
}

TEST(ItemRecords, CodedValueLabels) {
  EXPECT_EQ(licenseTypeLabelKey(1), "license_share");
  EXPECT_EQ(licenseTypeLabelKey(2), "license_os");
  EXPECT_EQ(licenseTypeLabelKey(5), "license_commercial");
  EXPECT_EQ(uiLangLabelKey(1), "ui_lang_multi");
  EXPECT_EQ(uiLangLabelKey(3), "ui_lang_zh_tw");
  EXPECT_EQ(uiLangLabelKey(4), "ui_lang_zh_cn");
  EXPECT_EQ(codeKindLabelKey(1), "code_kind_framework");
  EXPECT_EQ(codeKindLabelKey(2), "code_kind_system");
  // These codes lie outside both label sets, and an unknown code gives an empty key, not a default
  // label.
  for (int64_t outside : {0, -1, 6, 99}) {
    EXPECT_EQ(licenseTypeLabelKey(outside), "") << outside;
    EXPECT_EQ(codeKindLabelKey(outside), "") << outside;
  }
  // Kept apart from the loop because 5 is a real licence code, while it is no interface language.
  EXPECT_EQ(uiLangLabelKey(5), "");
}

TEST(ItemRecords, FileStatusAndKinds) {
  // The status is compared trimmed and in any case, but as a whole word: "readyx" does not pass. A
  // NULL status counts as not ready.
  for (const char* ready : {"ready", " READY ", "Ready"}) EXPECT_TRUE(fileStatusReady(Value(ready))) << ready;
  for (const char* other : {"pending", "failed", "", "readyx"}) EXPECT_FALSE(fileStatusReady(Value(other))) << other;
  EXPECT_FALSE(fileStatusReady(Value()));
  for (const char* kind : {"screenshot", "video", "archive", "attachment", "article_cover", "article_image"}) {
    EXPECT_TRUE(isUploadKind(kind)) << kind;
  }
  EXPECT_FALSE(isUploadKind("article_attachment")) << "a file-host kind, never uploaded";
  // Unlike the file status, an upload kind has to match in exact case.
  EXPECT_FALSE(isUploadKind("Archive"));
}

// Adds an open connection to the schema fixture. No table is emptied at this level, so its test
// works with the ids its own inserts return.
class ItemRecordStore : public test::InstallSchemaTest {
 protected:
  void SetUp() override {
    InstallSchemaTest::SetUp();
    // A skip in the base does not stop this override by itself, and the configuration is
    // dereferenced just below.
    if (IsSkipped() || HasFatalFailure()) return;
    auto opened = OpenMySQL(*suiteConfig_);
    ASSERT_TRUE(opened) << opened.error().message;
    db = *opened;
  }
  void TearDown() override {
    // gtest calls TearDown() even when SetUp() stopped early, and db is still null then.
    if (db) (void)db->Close();
  }
  std::shared_ptr<Database> db;
};

TEST_F(ItemRecordStore, RowsReadBackWithTheirTypes) {
  auto file = db->InsertPrepared(
      "INSERT INTO vt_item_files (user_id, kind, storage, bucket, object_key, original_filename, size_bytes, "
      "content_type, status, created_at) VALUES (7, 'archive', 'r2', 'b', 'u/7/a.zip', 'a.zip', 5000000000, "
      "'application/zip', 'pending', 1700000000)");
  ASSERT_TRUE(file) << file.error().message;
  auto item = db->InsertPrepared(
      "INSERT INTO vt_items (user_id, item_type, code_kind, title, version, main_lang_id, license_type, ui_lang, "
      "intro, archive_file_id, status, created_at, updated_at) VALUES (7, 1, 2, '标题 title', '1.0.0', 3, 2, 4, "
      "'intro', ?, ?, 1700000000, 1700000000)",
      {*file, code(ItemStatus::Pending)});
  ASSERT_TRUE(item) << item.error().message;
  // Item and file point at each other, so one of the links can be set only after both rows exist.
  ASSERT_TRUE(db->UpdatePrepared(
      "UPDATE vt_item_files SET item_id = ?, status = 'ready', index_status = 'pending' WHERE id = ?", {*item, *file}));

  auto itemRow = itemByID(*db, *item);
  ASSERT_TRUE(itemRow && *itemRow);
  const ItemRecord& i = **itemRow;
  EXPECT_EQ(i.title, "标题 title");
  EXPECT_EQ(resourceKindOf(static_cast<int>(i.itemType), static_cast<int>(i.codeKind)), "system");
  EXPECT_EQ(i.osID, 0) << "NULL reads as none";
  // The insert names neither the currency nor the access mode, so these are the values an item has
  // when nobody sets them.
  EXPECT_EQ(i.priceCurrency, "CNY");
  EXPECT_EQ(i.accessMode, 0);
  EXPECT_EQ(i.archiveFileID, *file);

  auto fileRow = itemFileByID(*db, *file);
  ASSERT_TRUE(fileRow && *fileRow);
  EXPECT_EQ((*fileRow)->itemID, *item);
  // Five billion does not fit in 32 bits, so a narrower conversion on the way would show here.
  EXPECT_EQ((*fileRow)->sizeBytes, 5000000000);
  EXPECT_EQ((*fileRow)->originalFilename, "a.zip");
  EXPECT_TRUE(fileStatusReady((*fileRow)->status));
  EXPECT_EQ((*fileRow)->indexStatus, kIndexPending);
  auto archive = itemFileOfKind(*db, *file, "ARCHIVE");
  ASSERT_TRUE(archive && *archive) << "kinds compare as the column's collation does";
  // The file exists but is of another kind: the result is an empty optional, not an error.
  auto video = itemFileOfKind(*db, *file, "video");
  ASSERT_TRUE(video);
  EXPECT_FALSE(*video);

  auto missing = itemByID(*db, *item + 1000);
  ASSERT_TRUE(missing);
  EXPECT_FALSE(*missing);
}

// Items linked as versions (stores/items/item_lineage.h), each test on empty tables.
class ItemVersions : public ItemRecordStore {
 protected:
  void SetUp() override {
    ItemRecordStore::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    for (const char* table :
         {"vt_items", "vt_item_files", "vt_item_download_rows", "vt_item_screenshots", "vt_item_archive_entries"}) {
      ASSERT_TRUE(db->UpdatePrepared(std::string("DELETE FROM ") + table));
    }
  }

  // A published item; replaces names the item it is a version of (0: none).
  int64_t item(int64_t replaces = 0, int64_t video = 0) {
    // A 0 is bound as SQL NULL, so an item without a predecessor or video has no link at all, not
    // a link to id 0.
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
  // The ASSERT ends only this helper. The test is marked as failed, but its next statement still
  // runs.
  void exec(const std::string& sql, const SqlArgs& args) { ASSERT_TRUE(db->UpdatePrepared(sql, args)) << sql; }
  int64_t value(const std::string& sql, const SqlArgs& args) {
    auto v = db->GetOnePrepared(sql, args);
    // A failed query gives -1, which equals none of the ids or counts the tests expect, so it
    // cannot pass unnoticed.
    return v ? toInt64(*v) : -1;
  }
  int64_t boundTo(int64_t fileID) { return value("SELECT item_id FROM vt_item_files WHERE id = ?", {fileID}); }
  int64_t replaces(int64_t itemID) {
    // Turns a NULL link into 0, the same "none" that item() takes.
    return value("SELECT COALESCE(replaces_item_id, 0) FROM vt_items WHERE id = ?", {itemID});
  }

  // Releases an item in a transaction of its own and returns the ids of the files left for its
  // deletion to remove. The transaction body can return only a status, so the ids leave through
  // the captured vector; after a failure that vector is empty and the test is marked as failed.
  std::vector<int64_t> release(int64_t itemID) {
    std::vector<int64_t> own;
    Status done = withTransaction(*db, [&](Transaction& tx) -> Status {
      auto released = releaseItemFromVersionsTx(tx, itemID);
      if (!released) return std::unexpected(released.error());
      own = std::move(*released);
      return {};
    });
    EXPECT_TRUE(done) << done.error().message;
    return own;
  }
};

// The lineage's answer, which must not be an error.
bool holds(ItemLineage& lineage, int64_t boundTo) {
  auto answer = lineage.holds(boundTo);
  if (!answer) ADD_FAILURE() << answer.error().message;
  return answer.value_or(false);
}
// Lets a temporary lineage be passed directly. Inside the function the named parameter is an
// lvalue, so the call goes to the overload above and does not recurse.
bool holds(ItemLineage&& lineage, int64_t boundTo) { return holds(lineage, boundTo); }

TEST_F(ItemVersions, ALineageRunsBackThroughReplacedItemsOnly) {
  // The initializers run left to right, so each item can refer to one made before it: third
  // replaces second, and second replaces first.
  const int64_t first = item(), second = item(first), third = item(second), other = item();
  ItemLineage lineage(*db, third);
  EXPECT_TRUE(holds(lineage, third));
  EXPECT_TRUE(holds(lineage, first));
  EXPECT_TRUE(holds(lineage, second));
  EXPECT_FALSE(holds(lineage, other));
  // A file bound to no item reads as 0 and must not count as belonging to the lineage.
  EXPECT_FALSE(holds(lineage, 0));
  EXPECT_FALSE(holds(ItemLineage(*db, first), second)) << "an item never uses its versions' files";
  EXPECT_FALSE(holds(ItemLineage(*db, 0), first));

  // A long chain is followed kMaxItemLineage items deep; a corrupt loop ends too.
  std::vector<int64_t> chain{item()};
  for (int i = 0; i < 40; ++i) chain.push_back(item(chain.back()));
  ItemLineage deep(*db, chain.back());
  // The newest item counts as the first of the allowed depth. With 41 items in the chain, index 41
  // - kMaxItemLineage is the last one reached, and the item one place further back is out of
  // reach.
  EXPECT_TRUE(holds(deep, chain[chain.size() - kMaxItemLineage]));
  EXPECT_FALSE(holds(deep, chain[chain.size() - kMaxItemLineage - 1]));
  // Now first replaces second and second replaces first. Asking for an item outside the loop makes
  // the walk go on until something stops it, so a missing limit would hang here.
  exec("UPDATE vt_items SET replaces_item_id = ? WHERE id = ?", {second, first});
  EXPECT_FALSE(holds(ItemLineage(*db, second), other));
}

TEST_F(ItemVersions, ADeletedItemHandsItsVersionsAndTheirFilesOnToTheItemItReplaced) {
  const int64_t original = item(), doomed = item(original);
  // Of these four files, second's download row uses shared, first's screenshot uses shot and
  // first's video column uses video. Only own is used by nobody but the doomed item.
  const int64_t shared = file(doomed), shot = file(doomed), video = file(doomed), own = file(doomed);
  const int64_t first = item(doomed, video), second = item(doomed), unrelated = item();
  exec("INSERT INTO vt_item_download_rows (item_id, sort_order, file_id) VALUES (?, 0, ?), (?, 0, ?)",
       {second, shared, doomed, own});
  exec("INSERT INTO vt_item_screenshots (item_id, file_id) VALUES (?, ?)", {first, shot});
  exec("INSERT INTO vt_item_archive_entries (file_id, item_id, rel_path) VALUES (?, ?, 'a.txt')", {shared, doomed});

  // The doomed item's own download row does not save a file; only use by another item does.
  EXPECT_EQ(release(doomed), std::vector<int64_t>{own});
  EXPECT_EQ(replaces(first), original);
  EXPECT_EQ(replaces(second), original);
  EXPECT_EQ(replaces(unrelated), 0);
  for (int64_t f : {shared, shot, video}) EXPECT_EQ(boundTo(f), original) << f;
  EXPECT_EQ(boundTo(own), doomed) << "the deletion's own to remove";
  // Archive entries store an item id of their own, so it has to move together with the file's.
  EXPECT_EQ(value("SELECT item_id FROM vt_item_archive_entries WHERE file_id = ?", {shared}), original);
  // The file's new holder is the original, which second now replaces directly, so second can still
  // use it.
  EXPECT_TRUE(holds(ItemLineage(*db, second), boundTo(shared)));
}

TEST_F(ItemVersions, DeletingTheFirstItemMakesItsOldestVersionTheHead) {
  const int64_t doomed = item();
  const int64_t shared = file(doomed), own = file(doomed);
  // There are two direct versions of the doomed item, plus later, which hangs from newer and must
  // keep its link.
  const int64_t older = item(doomed), newer = item(doomed), later = item(newer);
  exec("INSERT INTO vt_item_download_rows (item_id, sort_order, file_id) VALUES (?, 0, ?)", {newer, shared});

  EXPECT_EQ(release(doomed), std::vector<int64_t>{own});
  EXPECT_EQ(replaces(older), 0);
  EXPECT_EQ(replaces(newer), older);
  EXPECT_EQ(replaces(later), newer) << "only the deleted item's own versions move";
  // Only newer uses this file, yet it goes to older, the new head. A lineage looks backwards, so
  // both newer and later reach it there: later, newer, older.
  EXPECT_EQ(boundTo(shared), older);
  EXPECT_TRUE(holds(ItemLineage(*db, later), boundTo(shared)));

  // An item nobody replaces keeps every file, whoever names them, and changes nothing else.
  const int64_t lone = item(), named = file(lone), free = file(lone);
  // The item older is no version of lone, so this use from outside the chain keeps the file from
  // being removed without giving it a new holder.
  exec("INSERT INTO vt_item_screenshots (item_id, file_id) VALUES (?, ?)", {older, named});
  EXPECT_EQ(release(lone), std::vector<int64_t>{free}) << "a file another item names is never the deletion's";
  EXPECT_EQ(boundTo(named), lone);
}

TEST_F(ItemVersions, PublishedItemIsTheOnlyStatusThePublicReadFinds) {
  struct Case {
    ItemStatus status;
    bool published;
  };
  const Case cases[] = {{ItemStatus::Pending, false},
                        {ItemStatus::Published, true},
                        {ItemStatus::Rejected, false},
                        {ItemStatus::Offline, false}};
  for (const Case& c : cases) {
    const int64_t id = item();
    // item() inserts a published row, so the status under test is set afterwards.
    exec("UPDATE vt_items SET status = ? WHERE id = ?", {code(c.status), id});
    auto published = publishedItem(*db, id);
    ASSERT_TRUE(published) << published.error().message;
    // An item that is not published gives a successful, empty answer, just as an unknown id does
    // below.
    EXPECT_EQ(published->has_value(), c.published) << code(c.status);
    if (*published) {
      EXPECT_EQ((*published)->id, id);
    }
    // The read by id ignores the status, which shows that the row exists and was held back by the
    // public read alone.
    auto any = itemByID(*db, id);
    ASSERT_TRUE(any && *any) << code(c.status);
    EXPECT_EQ((*any)->status, c.status);
  }
  auto absent = publishedItem(*db, 987654);
  ASSERT_TRUE(absent);
  EXPECT_FALSE(*absent);
  EXPECT_EQ(itemStatusFromCode(0), std::nullopt) << "an unsaved draft has no status";
  EXPECT_EQ(itemStatusFromCode(5), std::nullopt);
}

// A statement that fails reaches the caller as an error, never as a missing row or "not held".
TEST_F(ItemVersions, AFailedStatementIsAnErrorNotAMissingRow) {
  const int64_t first = item(), second = item(first), f = file(first);
  // This lineage is built before the tables go away and cold while they are gone; both must answer
  // once the tables are back.
  ItemLineage warm(*db, second);
  // No assertion runs until the second rename, so a failed check cannot leave the tables missing
  // for later tests.
  exec("RENAME TABLE vt_items TO vt_items_away, vt_item_files TO vt_item_files_away", {});
  auto published = publishedItem(*db, first);
  auto any = itemByID(*db, first);
  auto stored = itemFileByID(*db, f);
  ItemLineage cold(*db, second);
  // The order matters: this question needs a read and fails, and the next one shows that the
  // failure does not spoil an answer that needs no read.
  auto held = cold.holds(first);
  auto self = cold.holds(second);
  Status released = withTransaction(*db, [&](Transaction& tx) -> Status {
    auto own = releaseItemFromVersionsTx(tx, first);
    // The error is passed on as the transaction's status, which is how the failed release becomes
    // visible outside.
    if (!own) return std::unexpected(own.error());
    return {};
  });
  exec("RENAME TABLE vt_items_away TO vt_items, vt_item_files_away TO vt_item_files", {});

  EXPECT_FALSE(published);
  EXPECT_FALSE(any);
  EXPECT_FALSE(stored);
  EXPECT_FALSE(held) << "a failed read is not an answer";
  ASSERT_TRUE(self) << "the item itself needs no read";
  EXPECT_TRUE(*self);
  EXPECT_FALSE(released);
  // The lineage reads on where it failed once the table answers again.
  EXPECT_TRUE(holds(cold, first));
  EXPECT_TRUE(holds(warm, first));
}

// Entries go in and out in batches of a hundred rows per statement; a second listing replaces the first.
TEST_F(ItemVersions, ArchiveEntriesAreReplacedInBatches) {
  const int64_t owner = item(), archive = file(owner);
  auto listing = [](int count, const std::string& prefix) {
    std::vector<ArchiveEntry> entries;
    // Entry 0 is a directory because 0 % 10 is 0; the check on the first stored entry relies on
    // that.
    for (int i = 0; i < count; ++i) entries.push_back({prefix + std::to_string(i), i % 10 == 0, i, i / 2});
    return entries;
  };
  // 250 entries take three statements (100, 100 and 50), so full and partial batches both run,
  // while the second listing of 3 fits in one.
  for (const auto& [count, prefix] : {std::pair{250, std::string("a/")}, std::pair{3, std::string("b/")}}) {
    ASSERT_TRUE(withTransaction(*db, [&](Transaction& tx) -> Status {
      // The clearing comes first and shares the transaction with the insert. Without it the second
      // pass would find 253 rows instead of 3.
      if (auto st = clearArchiveEntries(tx, archive); !st) return st;
      return insertArchiveEntries(tx, archive, owner, listing(count, prefix), 1700000000);
    }));
    auto stored = archiveEntries(*db, archive);
    ASSERT_TRUE(stored) << stored.error().message;
    ASSERT_EQ(stored->size(), static_cast<size_t>(count));
    // In text order "a/99" would come last; listing order ends with "a/249".
    EXPECT_EQ(stored->back().relPath, prefix + std::to_string(count - 1)) << "listing order kept";
    EXPECT_TRUE(stored->front().isDir);
  }
  EXPECT_EQ(value("SELECT COUNT(*) FROM vt_item_archive_entries WHERE item_id = ?", {owner}), 3);
}

// Only unbound item uploads past their grace time are stale, and the delete checks it again.
TEST_F(ItemVersions, StaleUploadsAreUnboundItemUploadsPastTheirGraceTime) {
  struct Case {
    const char* kind;
    const char* status;
    int64_t createdAt;
    bool bound;
    bool stale;
  };
  // The first cutoff applies to pending uploads, the second to ready and failed ones. A file must
  // be older than its cutoff: pending at 999 is stale, at 1000 it is not; ready at 499 is stale,
  // at 500 it is not.
  const StaleUploadCutoffs cutoffs{1000, 500};
  const Case cases[] = {
      {"archive", "pending", 999, false, true},    {"archive", "pending", 1000, false, false},
      {"video", "ready", 499, false, true},        {"screenshot", "failed", 499, false, true},
      {"screenshot", "ready", 500, false, false},  {"archive", "ready", 1, true, false},
      {"article_image", "ready", 1, false, false},
  };
  const int64_t owner = item();
  std::vector<int64_t> expected;
  for (const Case& c : cases) {
    auto id = db->InsertPrepared(
        "INSERT INTO vt_item_files (item_id, user_id, kind, object_key, status, created_at) VALUES (?, 7, ?, 'k', ?, "
        "?)",
        {c.bound ? Value(owner) : Value(), c.kind, c.status, c.createdAt});
    ASSERT_TRUE(id) << id.error().message;
    if (c.stale) expected.push_back(*id);
  }
  auto stale = staleUploads(*db, cutoffs, 100);
  ASSERT_TRUE(stale) << stale.error().message;
  std::vector<int64_t> ids;
  for (const StaleUpload& upload : *stale) ids.push_back(upload.fileID);
  // Compared as an ordered list: the stale files come back in the order they were inserted,
  // although the first was created at 999 and the others at 499.
  EXPECT_EQ(ids, expected);

  // Bound in the meantime: the guarded delete leaves it.
  exec("UPDATE vt_item_files SET item_id = ? WHERE id = ?", {owner, expected.front()});
  // The cutoffs are passed again so that the delete can repeat the test itself. A row that no
  // longer qualifies gives false, not an error.
  auto kept = deleteStaleUpload(*db, expected.front(), cutoffs);
  ASSERT_TRUE(kept);
  EXPECT_FALSE(*kept);
  // The last expected file is the failed screenshot from 499; it is still unbound, so it is
  // deleted and the call returns true.
  auto gone = deleteStaleUpload(*db, expected.back(), cutoffs);
  ASSERT_TRUE(gone);
  EXPECT_TRUE(*gone);
}

}  // namespace
}  // namespace vt::stores
