/*
 * Checks how an item's download rows are stored, resolved and turned into what visitors, editors
 * and auditors see. Each test inserts file records in chosen states and owners, stores rows naming
 * them, and compares the results of the readers and view builders. Stored rows take precedence
 * over the older columns on the item. A file is offered only when its state and its item allow it,
 * while a row that names an unusable file keeps its place in the list.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "catalogue/download_audit.h"
#include "db/transaction.h"
#include "item_test_support.h"
#include "services/downloads/download_form.h"
#include "services/downloads/download_views.h"
#include "stores/items/item_reads.h"

namespace vt::catalogue {

using namespace vt::db;
using namespace vt::services;

namespace {

using namespace downloads;

class DownloadRowsDB : public test::ItemDatabaseTest {
 protected:
  // An itemID of 0 is stored as NULL, which makes a file bound to no item. The object key is
  // derived from the id, so different ids get different keys.
  void addFile(int64_t id, int64_t itemID, const char* status, int64_t size = 100, const char* kind = "archive",
               int64_t userID = 1) {
    ASSERT_TRUE(db->InsertPrepared(
        "INSERT INTO vt_item_files (id, item_id, user_id, kind, object_key, original_filename, size_bytes, status) "
        "VALUES (?, ?, ?, ?, ?, 'pkg.zip', ?, ?)",
        {id, itemID > 0 ? Value(itemID) : Value(), userID, kind, "archives/" + std::to_string(id) + ".zip", size,
         status}));
  }
  void storeRows(int64_t itemID, const DownloadRows& rows) {
    ASSERT_TRUE(
        withTransaction(*db, [&](Transaction& tx) { return stores::replaceItemDownloadRows(tx, itemID, rows); }));
  }
  // A failed read and a missing item both give an empty record, so a test fails on its comparison
  // instead of dereferencing nothing.
  stores::ItemRecord item(int64_t id) {
    auto r = stores::itemByID(*db, id);
    return r && *r ? **r : stores::ItemRecord{};
  }
};

TEST_F(DownloadRowsDB, StoredRowsWinOverLegacyColumns) {
  ASSERT_TRUE(
      db->UpdatePrepared("UPDATE vt_items SET archive_file_id = 7, download_url = 'https://a.test\nhttps://b.test' "
                         "WHERE id = 5"));
  // The archive id gives one row and each line of download_url another: 1 + 2 = 3. File 7 has no
  // record, which does not matter for resolving rows.
  EXPECT_EQ(itemDownloadRowsResolved(*db, 5, item(5)).value().size(), 3u);
  storeRows(5, {{7, "https://m.test", "Main"}, {0, "https://n.test", ""}});
  EXPECT_EQ(itemDownloadRowsResolved(*db, 5, item(5)).value(),
            (DownloadRows{{7, "https://m.test", "Main"}, {0, "https://n.test", ""}}));
  // A file id of 0 is stored as NULL, and sort_order is the position in the list, starting at 0,
  // so the second row has 1.
  EXPECT_EQ(count("SELECT COUNT(*) FROM vt_item_download_rows WHERE item_id = 5 AND file_id IS NULL "
                  "AND sort_order = 1 AND button_label = ''"),
            1);
  // Storing an empty list removes the rows, so the item counts as having none stored.
  storeRows(5, {});
  EXPECT_FALSE(loadStoredDownloadRows(*db, 5).value());
}

TEST_F(DownloadRowsDB, PublicViewsTellFilesFromMirrors) {
  addFile(50, 5, "ready", 1536);
  addFile(51, 5, "pending");
  addFile(52, 5, "pending");
  addFile(53, 3, "ready", 999);  // another item's file
  // One row for each case: a ready file, a pending file with a mirror, a pending file without one,
  // and a ready file that belongs to item 3.
  storeRows(5, {{50, "https://m.test/a", ""}, {51, "https://m.test/b", "Mirror B"}, {52, "", ""}, {53, "", ""}});
  const std::string secret = test::siteConfig().app.itemURLSecret;
  PublicDownloadRowViews out = buildPublicDownloadRowViews(*db, 5, item(5), secret).value();
  ASSERT_EQ(out.views.size(), 4u);
  // Only file 50 adds to the total; the 999 bytes of item 3's file are left out although that file
  // is ready.
  EXPECT_EQ(out.readyBytes, 1536);
  EXPECT_TRUE(out.anyReady);
  const Value& ready = out.views[0];
  // The row does have a mirror address, but a ready file takes its place, so the view reports
  // none.
  EXPECT_EQ(ready["HasMirror"], Value(false));
  EXPECT_EQ(ready["FileReady"], Value(true));
  EXPECT_EQ(ready["PrimaryHref"].asString(), downloadPathForItem(5, secret) + "?row=0");
  const Value& pendingWithMirror = out.views[1];
  EXPECT_EQ(pendingWithMirror["HasMirror"], Value(true));
  EXPECT_EQ(pendingWithMirror["ZipPendingNoMirror"], Value(false));
  EXPECT_EQ(pendingWithMirror["PrimaryHref"].asString(), downloadPathForItemRow(5, 1, secret));
  EXPECT_EQ(pendingWithMirror["PrimaryButtonLabel"].asString(), "Mirror B");
  EXPECT_EQ(out.views[2]["HasPrimary"], Value(false));
  EXPECT_EQ(out.views[2]["ZipPendingNoMirror"], Value(true));
  EXPECT_EQ(out.views[3]["FileReady"], Value(false)) << "a file of another item is never offered";
  // RowNum counts from 1 for display, while the row parameter in links counts from 0.
  EXPECT_EQ(out.views[3]["RowNum"], Value(4));

  // Files 53 (another item's) and 51 (pending) are passed over, so the ready file at position 2 is
  // picked. Without a usable file a row with a mirror is taken, here position 1, and -1 means
  // nothing can be offered.
  EXPECT_EQ(downloadRowAutoPick(*db, 5, {{53, "", ""}, {51, "", ""}, {50, "", ""}}).value(), 2);
  EXPECT_EQ(downloadRowAutoPick(*db, 5, {{53, "", ""}, {52, " https://m ", ""}}).value(), 1);
  EXPECT_EQ(downloadRowAutoPick(*db, 5, {{53, "", ""}, {52, "", ""}}).value(), -1);
}

// The rows come with the files they name and the archive file, whichever way they are read.
TEST_F(DownloadRowsDB, RowsLoadWithTheFilesTheyName) {
  addFile(50, 5, "ready", 1536);
  addFile(51, 5, "pending");
  addFile(53, 3, "ready", 999);  // another item's file
  // Sorts the ids so the comparison does not depend on the container's order.
  auto offeredIDs = [](const ItemDownloadFiles& loaded) {
    std::vector<int64_t> ids;
    for (const auto& [id, file] : loaded.offered) ids.push_back(id);
    std::sort(ids.begin(), ids.end());
    return ids;
  };
  ASSERT_TRUE(
      db->UpdatePrepared("UPDATE vt_items SET archive_file_id = 51, download_url = ' https://a.test ' "
                         "WHERE id = 5"));
  ItemDownloadFiles legacy = loadItemDownloadFiles(*db, 5, item(5)).value();
  // The file row comes first, then the address, trimmed of its spaces.
  EXPECT_EQ(legacy.rows, (DownloadRows{{51, "", ""}, {0, "https://a.test", ""}}));
  EXPECT_EQ(offeredIDs(legacy), (std::vector<int64_t>{51}));

  // Row 59 names a file that is gone; the archive file 51 is named by no row.
  storeRows(5, {{50, "", " Main "}, {59, "", ""}, {0, " https://m.test ", ""}, {53, "", ""}, {50, "", "Again"}});
  ItemDownloadFiles stored = loadItemDownloadFiles(*db, 5, item(5)).value();
  EXPECT_EQ(stored.rows,
            (DownloadRows{{50, "", "Main"}, {59, "", ""}, {0, "https://m.test", ""}, {53, "", ""}, {50, "", "Again"}}));
  // File 51 is included through archive_file_id although no row names it, and 50 appears once
  // although two rows do. Files 53 and 59 are absent here, but their rows remain.
  EXPECT_EQ(offeredIDs(stored), (std::vector<int64_t>{50, 51})) << "never another item's file";
  ASSERT_NE(stored.file(50), nullptr);
  EXPECT_EQ(stored.file(50)->sizeBytes, 1536);
  EXPECT_EQ(stored.file(50)->status, "ready");
  EXPECT_EQ(stored.file(51)->status, "pending");
}

TEST_F(DownloadRowsDB, EditListAuditAndPrefill) {
  ASSERT_TRUE(db->UpdatePrepared("UPDATE vt_items SET archive_file_id = 50, download_url = NULL WHERE id = 5"));
  addFile(50, 5, " ready ", 2048);
  addFile(54, 0, "ready");  // not bound to an item
  addFile(55, 3, "ready");  // bound to item 3
  addFile(56, 5, "ready", 10, "archive", 77);
  storeRows(5, {{0, "https://m.test", ""}});
  // An empty item record gives the stored rows unchanged. With the real record, archive file 50 is
  // put into the first row, which has a mirror but no file.
  EXPECT_EQ(itemDownloadRowsForEdit(*db, 5, stores::ItemRecord{}).value(), (DownloadRows{{0, "https://m.test", ""}}));
  stores::ItemRecord row5 = item(5);
  EXPECT_EQ(itemDownloadRowsForEdit(*db, 5, row5).value(), (DownloadRows{{50, "https://m.test", ""}}));
  storeRows(5, {{54, "", ""}, {55, "", ""}});
  // Item id 0 gives an empty list, even though the record passed in names an archive.
  EXPECT_EQ(itemDownloadRowsForEdit(*db, 0, row5).value(), DownloadRows{});

  // No stored row names file 50 at this point; it is bound to item 5 and is its archive file.
  EXPECT_TRUE(auditItemOwnsArchiveFile(*db, 5, 50, row5));
  EXPECT_TRUE(auditItemOwnsArchiveFile(*db, 5, 54, row5)) << "an unbound file named by a row";
  EXPECT_FALSE(auditItemOwnsArchiveFile(*db, 5, 55, row5)) << "bound to another item";
  EXPECT_FALSE(auditItemOwnsArchiveFile(*db, 5, 0, row5));
  List audit = buildAdminAuditDownloadViews(*db, 5, row5);
  ASSERT_EQ(audit.size(), 2u);
  EXPECT_EQ(audit[0]["DownloadHref"].asString(), "/admin/audit/5/download?file_id=54");
  // File 55 belongs to item 3, so its row is listed but its name stays empty.
  EXPECT_EQ(audit[1]["FileName"].asString(), "");

  // As a new version of item 3, item 5 shares item 3's archive: the audit shows and serves it.
  ASSERT_TRUE(db->UpdatePrepared("UPDATE vt_items SET replaces_item_id = 3 WHERE id = 5"));
  // The record is a copy taken before the UPDATE, so it must be read again to carry the new
  // replaces_item_id.
  row5 = item(5);
  EXPECT_TRUE(auditItemOwnsArchiveFile(*db, 5, 55, row5)) << "bound to the item it replaces";
  EXPECT_FALSE(auditItemOwnsArchiveFile(*db, 3, 50, row5)) << "never the other way round";
  audit = buildAdminAuditDownloadViews(*db, 5, row5);
  EXPECT_EQ(audit[1]["DownloadHref"].asString(), "/admin/audit/5/download?file_id=55");

  // The second argument is the user whose files may be described: file 50 belongs to user 1, file
  // 56 to user 77. The size 2048 is shown as 2048 / 1024 = 2.0 KiB.
  List prefill = prefDLRowsToMaps(*db, 1, {{50, "", ""}, {56, "", ""}}).value();
  EXPECT_EQ(prefill[0]["FileName"].asString(), "pkg.zip");
  EXPECT_EQ(prefill[0]["FileSizeHuman"].asString(), "2.0 KiB");
  EXPECT_EQ(prefill[0]["FileReady"], Value(true)) << "the prefill trims the status";
  EXPECT_EQ(prefill[1]["FileName"].asString(), "") << "another user's file is not described";
}

}  // namespace
}  // namespace vt::catalogue
