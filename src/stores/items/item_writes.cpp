/*
 * Single-statement writes for uploads and for edits of existing items. An upload is inserted as
 * pending and unbound, is completed once, and can then be bound to an item. The functions return
 * the database's own result, so callers must check the id or row count themselves.
 */
#include "stores/items/item_writes.h"

#include "stores/shared/row_count.h"

namespace vt::stores {

using namespace vt::db;

// item_id starts as NULL, which is what marks the file as unbound.
Result<int64_t> insertPendingUpload(SqlRunner& db, const PendingUpload& u) {
  return db.InsertPrepared(
      "INSERT INTO vt_item_files (item_id, user_id, kind, storage, bucket, object_key, original_filename, size_bytes, "
      "content_type, status, created_at) VALUES (NULL, ?, ?, 'r2', ?, ?, ?, ?, ?, 'pending', ?)",
      {u.userID, u.kind, u.bucket, u.objectKey, u.originalFilename, u.sizeBytes, u.contentType, u.createdAt});
}

// Storage and status must match the literals insertPendingUpload writes. The bound is inclusive:
// with since = 1000, an upload created at 1000 counts.
Result<int64_t> countPendingUploads(SqlRunner& db, int64_t userID, int64_t since) {
  return countRows(db,
                   "SELECT COUNT(*) FROM vt_item_files WHERE user_id = ? AND storage = 'r2' AND status = 'pending' "
                   "AND created_at >= ?",
                   {userID, since});
}

// The status test lets one completion through; a repeated call finds the row ready and changes
// nothing, so the first key, tag and size stay.
Result<int64_t> completePendingUpload(SqlRunner& db, int64_t fileID, int64_t userID, const CompletedUpload& u) {
  return db.UpdatePrepared(
      "UPDATE vt_item_files SET status = 'ready', object_key = ?, etag = ?, size_bytes = ?, completed_at = ? "
      "WHERE id = ? AND user_id = ? AND status = 'pending'",
      {u.objectKey, u.etag, u.sizeBytes, u.at, fileID, userID});
}

// Has no test for an existing binding, so unlike bindUnboundFileToItem it moves a file away from
// another item.
Result<int64_t> bindFileToItem(SqlRunner& db, int64_t fileID, int64_t itemID) {
  return db.UpdatePrepared("UPDATE vt_item_files SET item_id = ? WHERE id = ?", {itemID, fileID});
}

// Changes the item row alone; the file's own item_id is set by bindFileToItem.
Result<int64_t> setItemArchiveFile(SqlRunner& db, int64_t itemID, int64_t fileID, int64_t at) {
  return db.UpdatePrepared("UPDATE vt_items SET archive_file_id = ?, updated_at = ? WHERE id = ?", {fileID, at, itemID});
}

// Leaves status as it is, so a published item stays published, unlike after
// updateItemContentToPending.
Result<int64_t> updateItemMeta(SqlRunner& db, int64_t itemID, const ItemMeta& m, int64_t at) {
  return db.UpdatePrepared(
      "UPDATE vt_items SET title = ?, version = ?, intro = ?, detail_html = ?, release_log = ?, download_url = ?, "
      "related_url = ?, demo_url = ?, access_mode = ?, price_cents = ?, price_currency = ?, updated_at = ? "
      "WHERE id = ?",
      {m.title, m.version, m.intro, m.detailHTML, m.releaseLog, m.downloadURL, m.relatedURL, m.demoURL, m.accessMode,
       m.priceCents, m.priceCurrency, at, itemID});
}

}  // namespace vt::stores
