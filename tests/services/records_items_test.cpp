/*
 * Tests the item record helpers at two levels. The first tests need no database and pin how codes,
 * labels, file states and upload kinds are read from plain values. The others run on the install
 * schema: one writes an item and its file and loads both back, and the rest follow versions of
 * items through a deletion. ItemVersions builds on ItemRecordStore, which opens and closes the
 * connection, and adds empty tables and the row helpers.
 */
#include "services/records/item_records.h"

#include <gtest/gtest.h>

#include "db/convert.h"
#include "db/database.h"
#include "db/transaction.h"
#include "services/records/item_versions.h"
#include "support/schema_loader.h"

namespace vt {
namespace {

TEST(ItemRecords, ResourceKindsAndColumns) {
  struct Case {
    const char* kind;
    int itemType;
    std::optional<int> codeKind;
  };
  // Each kind is converted to its columns and back again, so the two functions have to stay
  // inverse. Software has no code kind; the two others share item type 1 and differ only in that
  // column.
  const Case cases[] = {{"software", 2, std::nullopt}, {"framework", 1, 1}, {"system", 1, 2}};
  for (const Case& c : cases) {
    auto columns = itemTypeForResourceKind(c.kind);
    ASSERT_TRUE(columns) << c.kind;
    EXPECT_EQ(*columns, (ItemTypeColumns{c.itemType, c.codeKind})) << c.kind;
    EXPECT_EQ(resourceKindOf(c.itemType, c.codeKind), c.kind);
  }
  EXPECT_FALSE(itemTypeForResourceKind("Software"));
  // Item type 1 is ambiguous without a code kind, so no name comes back, and an unknown item type
  // gives none either.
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
  // Codes outside the range give an empty key, unlike article statuses, which have a label for the
  // unknown.
  for (int64_t outside : {0, -1, 6, 99}) {
    EXPECT_EQ(licenseTypeLabelKey(outside), "") << outside;
    EXPECT_EQ(codeKindLabelKey(outside), "") << outside;
  }
  EXPECT_EQ(uiLangLabelKey(5), "");
}

TEST(ItemRecords, FileStatusAndKinds) {
  // Outer spaces and letter case are ignored, but the whole word has to match: readyx is refused,
  // and so is a null value.
  for (const char* ready : {"ready", " READY ", "Ready"}) EXPECT_TRUE(fileStatusReady(Value(ready))) << ready;
  for (const char* other : {"pending", "failed", "", "readyx"}) EXPECT_FALSE(fileStatusReady(Value(other))) << other;
  EXPECT_FALSE(fileStatusReady(Value()));
  for (const char* kind : {"screenshot", "video", "archive", "attachment", "article_cover", "article_image"}) {
    EXPECT_TRUE(isUploadKind(kind)) << kind;
  }
  EXPECT_FALSE(isUploadKind("article_attachment")) << "a file-host kind, never uploaded";
  // Upload kinds are matched exactly, with no folding of case.
  EXPECT_FALSE(isUploadKind("Archive"));
}

// Opens a connection for each test on the install schema. It doesn't clear any table, so tests
// placed directly on it should look rows up by the ids they inserted.
class ItemRecordStore : public test::InstallSchemaTest {
 protected:
  void SetUp() override {
    InstallSchemaTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    auto opened = OpenMySQL(*suiteConfig_);
    ASSERT_TRUE(opened) << opened.error().message;
    db = *opened;
  }
  void TearDown() override {
    if (db) (void)db->Close();
  }
  std::shared_ptr<Database> db;
};

TEST_F(ItemRecordStore, RowsReadBackWithTheirTypes) {
  // The size is above 4294967295, the largest unsigned 32-bit number, so a narrowing anywhere
  // between insert and read would show.
  auto file = db->InsertPrepared(
      "INSERT INTO vt_item_files (user_id, kind, storage, bucket, object_key, original_filename, size_bytes, "
      "content_type, status, created_at) VALUES (7, 'archive', 'r2', 'b', 'u/7/a.zip', 'a.zip', 5000000000, "
      "'application/zip', 'pending', 1700000000)");
  ASSERT_TRUE(file) << file.error().message;
  // Item and file point at each other. The file goes in first without an item, the item then names
  // it, and the update below closes the circle.
  auto item = db->InsertPrepared(
      "INSERT INTO vt_items (user_id, item_type, code_kind, title, version, main_lang_id, license_type, ui_lang, "
      "intro, archive_file_id, status, created_at, updated_at) VALUES (7, 1, 2, '标题 title', '1.0.0', 3, 2, 4, "
      "'intro', ?, ?, 1700000000, 1700000000)",
      {*file, static_cast<int>(kItemPending)});
  ASSERT_TRUE(item) << item.error().message;
  ASSERT_TRUE(db->UpdatePrepared("UPDATE vt_item_files SET item_id = ?, status = 'ready', index_status = 'pending' WHERE id = ?",
                                 {*item, *file}));

  auto itemRow = loadItem(*db, *item);
  // Two layers are checked: the outer one says that the query worked, the inner one that a row was
  // found.
  ASSERT_TRUE(itemRow && *itemRow);
  const Row& i = **itemRow;
  EXPECT_EQ(toString(i.at("title")), "标题 title");
  EXPECT_EQ(resourceKindOf(static_cast<int>(toInt64(i.at("item_type"))), static_cast<int>(toInt64(i.at("code_kind")))),
            "system");
  // The insert left out this column and the next two; they show the defaults of the schema, namely
  // null, CNY and 0.
  EXPECT_TRUE(i.at("os_id").isNull());
  EXPECT_EQ(toString(i.at("price_currency")), "CNY");
  EXPECT_EQ(toInt64(i.at("access_mode")), 0);
  EXPECT_EQ(toInt64(i.at("archive_file_id")), *file);

  auto fileRow = loadItemFile(*db, *file);
  ASSERT_TRUE(fileRow && *fileRow);
  EXPECT_EQ(toInt64((**fileRow).at("item_id")), *item);
  EXPECT_EQ(toInt64((**fileRow).at("size_bytes")), 5000000000);
  EXPECT_TRUE(fileStatusReady((**fileRow).at("status")));
  // The update set this to the literal word pending, which ties the constant to the text stored in
  // the column.
  EXPECT_EQ(toString((**fileRow).at("index_status")), kIndexPending);

  // An id with no row is a successful load with an empty result, not an error.
  auto missing = loadItem(*db, *item + 1000);
  ASSERT_TRUE(missing);
  EXPECT_FALSE(*missing);
}

// Items linked as versions (services/records/item_versions.h), each test on empty tables.
class ItemVersions : public ItemRecordStore {
 protected:
  void SetUp() override {
    // The base has to run first, because the deletes below need its open connection.
    ItemRecordStore::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    for (const char* table : {"vt_items", "vt_item_files", "vt_item_download_rows", "vt_item_screenshots",
                              "vt_item_archive_entries"}) {
      ASSERT_TRUE(db->UpdatePrepared(std::string("DELETE FROM ") + table));
    }
  }

  // A published item; replaces names the item it is a version of (0: none).
  int64_t item(int64_t replaces = 0, int64_t video = 0) {
    // The parameters turn 0 into SQL NULL, which is how an item that replaces nothing or has no
    // video is stored.
    auto id = db->InsertPrepared(
        "INSERT INTO vt_items (user_id, title, status, replaces_item_id, video_file_id) VALUES (7, 't', 2, ?, ?)",
        {replaces > 0 ? Value(replaces) : Value(), video > 0 ? Value(video) : Value()});
    EXPECT_TRUE(id) << id.error().message;
    return id.value_or(0);
  }
  // The file is bound to itemID from the start; whether an item also names it is left to the test.
  int64_t file(int64_t itemID) {
    auto id = db->InsertPrepared(
        "INSERT INTO vt_item_files (item_id, user_id, kind, object_key, status) VALUES (?, 7, 'archive', 'k', 'ready')",
        {itemID});
    EXPECT_TRUE(id) << id.error().message;
    return id.value_or(0);
  }
  void exec(const std::string& sql, const SqlArgs& args) { ASSERT_TRUE(db->UpdatePrepared(sql, args)) << sql; }
  // A failed or empty read becomes -1, which can't be mistaken for an id or for the 0 that
  // replaces gives for a null link.
  int64_t value(const std::string& sql, const SqlArgs& args) {
    auto v = db->GetOnePrepared(sql, args);
    return v ? toInt64(*v) : -1;
  }
  int64_t boundTo(int64_t fileID) { return value("SELECT item_id FROM vt_item_files WHERE id = ?", {fileID}); }
  int64_t replaces(int64_t itemID) {
    return value("SELECT COALESCE(replaces_item_id, 0) FROM vt_items WHERE id = ?", {itemID});
  }

  // Runs the release in its own transaction and commits it, so the test sees what a finished
  // deletion would leave. The returned ids are the files that stay with the deleted item.
  std::vector<int64_t> release(int64_t itemID) {
    auto tx = Transaction::Begin(*db);
    EXPECT_TRUE(tx);
    // Needed because EXPECT_TRUE only records the failure and the transaction is dereferenced
    // next.
    if (!tx) return {};
    auto own = releaseItemFromVersionsTx(**tx, itemID);
    EXPECT_TRUE(own) << own.error().message;
    EXPECT_TRUE((*tx)->Commit());
    return own.value_or(std::vector<int64_t>{});
  }
};

TEST_F(ItemVersions, ALineageRunsBackThroughReplacedItemsOnly) {
  // Each item replaces the one before it, while other stands outside the chain. Holding runs from
  // newer to older only.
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
  // Counting includes the item the lineage starts from, so the oldest one held sits
  // kMaxItemLineage places from the end of the vector, and its predecessor is cut off.
  EXPECT_TRUE(deep.holds(chain[chain.size() - kMaxItemLineage]));
  EXPECT_FALSE(deep.holds(chain[chain.size() - kMaxItemLineage - 1]));
  // Closes a loop between first and second; a walk without a bound would hang on the next line.
  exec("UPDATE vt_items SET replaces_item_id = ? WHERE id = ?", {second, first});
  EXPECT_FALSE(ItemLineage(*db, second).holds(other));
}

TEST_F(ItemVersions, ADeletedItemHandsItsVersionsAndTheirFilesOnToTheItemItReplaced) {
  const int64_t original = item(), doomed = item(original);
  const int64_t shared = file(doomed), shot = file(doomed), video = file(doomed), own = file(doomed);
  // The doomed item has two versions, which name its files in different ways: first by its video
  // column and a screenshot, second by a download row.
  const int64_t first = item(doomed, video), second = item(doomed), unrelated = item();
  exec("INSERT INTO vt_item_download_rows (item_id, sort_order, file_id) VALUES (?, 0, ?), (?, 0, ?)",
       {second, shared, doomed, own});
  exec("INSERT INTO vt_item_screenshots (item_id, file_id) VALUES (?, ?)", {first, shot});
  // This row repeats the item id beside the file id, so moving the file alone would leave it
  // pointing at the deleted item.
  exec("INSERT INTO vt_item_archive_entries (file_id, item_id, rel_path) VALUES (?, ?, 'a.txt')", {shared, doomed});

  EXPECT_EQ(release(doomed), std::vector<int64_t>{own});
  EXPECT_EQ(replaces(first), original);
  EXPECT_EQ(replaces(second), original);
  // An item outside the chain must keep its null link.
  EXPECT_EQ(replaces(unrelated), 0);
  for (int64_t f : {shared, shot, video}) EXPECT_EQ(boundTo(f), original) << f;
  EXPECT_EQ(boundTo(own), doomed) << "the deletion's own to remove";
  EXPECT_EQ(value("SELECT item_id FROM vt_item_archive_entries WHERE file_id = ?", {shared}), original);
  // This is the point of moving the files: second now replaces original, so it can reach the
  // shared file again.
  EXPECT_TRUE(ItemLineage(*db, second).holds(boundTo(shared)));
}

TEST_F(ItemVersions, DeletingTheFirstItemMakesItsOldestVersionTheHead) {
  const int64_t doomed = item();
  const int64_t shared = file(doomed), own = file(doomed);
  // Two direct versions and one further down. With nothing before the doomed item, older has to
  // take over its place, and newer is hung below older.
  const int64_t older = item(doomed), newer = item(doomed), later = item(newer);
  exec("INSERT INTO vt_item_download_rows (item_id, sort_order, file_id) VALUES (?, 0, ?)", {newer, shared});

  EXPECT_EQ(release(doomed), std::vector<int64_t>{own});
  EXPECT_EQ(replaces(older), 0);
  EXPECT_EQ(replaces(newer), older);
  EXPECT_EQ(replaces(later), newer) << "only the deleted item's own versions move";
  // The file was named by newer, yet it goes to the new head, from which the versions below can
  // all reach it.
  EXPECT_EQ(boundTo(shared), older);
  EXPECT_TRUE(ItemLineage(*db, later).holds(boundTo(shared)));

  // An item nobody replaces keeps every file, whoever names them, and changes nothing else.
  const int64_t lone = item(), named = file(lone), free = file(lone);
  exec("INSERT INTO vt_item_screenshots (item_id, file_id) VALUES (?, ?)", {older, named});
  // Being named by older is enough to keep a file off the list, although older is no version of
  // lone.
  EXPECT_EQ(release(lone), std::vector<int64_t>{free}) << "a file another item names is never the deletion's";
  EXPECT_EQ(boundTo(named), lone);
}

}  // namespace
}  // namespace vt
