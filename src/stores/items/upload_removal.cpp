/*
 * Reads one upload together with the owner and status of its item, checks whether published items
 * still offer a file, and clears an upload's rows out of the database. The two reads change
 * nothing; the release is a run of separate statements that hold together only inside the caller's
 * transaction. A failed statement ends the function at once and its error is handed back.
 */
#include "stores/items/upload_removal.h"

#include "db/convert.h"
#include "stores/items/item_record.h"

namespace vt::stores {

using namespace vt::db;

Result<std::optional<OwnUpload>> ownUpload(SqlRunner& db, int64_t fileID, int64_t userID) {
  // A file of another user gives the same empty result as a file that doesn't exist. The LEFT JOIN
  // keeps an upload whose item is missing; an inner join would report it as not found.
  auto row = db.GetRowPrepared(
      "SELECT f.id, f.user_id, f.item_id, f.kind, f.status, f.object_key, COALESCE(i.user_id, 0) AS item_owner_id, "
      "COALESCE(i.status, -1) AS item_status FROM vt_item_files f LEFT JOIN vt_items i ON i.id = f.item_id "
      "WHERE f.id = ? AND f.user_id = ?",
      {fileID, userID});
  if (!row) return std::unexpected(row.error());
  if (!*row) return std::nullopt;
  const Row& r = **row;
  return OwnUpload{.fileID = toInt64(rowColumn(r, "id")),
                   .itemID = toInt64(rowColumn(r, "item_id")),
                   .kind = toString(rowColumn(r, "kind")),
                   .status = toString(rowColumn(r, "status")),
                   .objectKey = toString(rowColumn(r, "object_key")),
                   .itemOwnerID = toInt64(rowColumn(r, "item_owner_id")),
                   .itemStatus = toInt64(rowColumn(r, "item_status"))};
}

// Also a file a new version shares with the item it replaces, which may be bound to an item
// that is no longer published.
Result<bool> fileNamedByPublishedItem(SqlRunner& db, int64_t fileID) {
  const int64_t published = code(ItemStatus::Published);
  // One match in any branch settles the question, so LIMIT 1 cuts the whole union short. The
  // arguments repeat the file and status pair once per branch, in the order of the branches.
  auto row = db.GetRowPrepared(
      "SELECT 1 AS named FROM vt_item_download_rows r INNER JOIN vt_items i ON i.id = r.item_id "
      "WHERE r.file_id = ? AND i.status = ? UNION ALL SELECT 1 FROM vt_item_screenshots s INNER JOIN vt_items i "
      "ON i.id = s.item_id WHERE s.file_id = ? AND i.status = ? UNION ALL SELECT 1 FROM vt_items "
      "WHERE video_file_id = ? AND status = ? LIMIT 1",
      {fileID, published, fileID, published, fileID, published});
  if (!row) return std::unexpected(row.error());
  return row->has_value();
}

Result<bool> releaseOwnUploadTx(SqlRunner& tx, int64_t fileID, int64_t userID) {
  // Every statement takes the file id and then the user id, which lets one loop bind them all.
  // Screenshot rows are deleted, while download rows stay and lose only their file.
  const char* statements[] = {
      "DELETE s FROM vt_item_screenshots s INNER JOIN vt_items i ON i.id = s.item_id WHERE s.file_id = ? AND i.user_id "
      "= ?",
      "UPDATE vt_items SET video_file_id = NULL WHERE video_file_id = ? AND user_id = ?",
      "UPDATE vt_items SET archive_file_id = NULL WHERE archive_file_id = ? AND user_id = ?",
      "UPDATE vt_items SET cover_file_id = NULL WHERE cover_file_id = ? AND user_id = ?",
      "UPDATE vt_item_download_rows dr INNER JOIN vt_items i ON i.id = dr.item_id SET dr.file_id = NULL "
      "WHERE dr.file_id = ? AND i.user_id = ?",
  };
  for (const char* sql : statements) {
    if (auto st = tx.UpdatePrepared(sql, {fileID, userID}); !st) return std::unexpected(st.error());
  }
  // On an error or a false result the updates above have already run in the transaction, so
  // undoing them is up to the caller's rollback.
  auto deleted = tx.DeletePrepared("DELETE FROM vt_item_files WHERE id = ? AND user_id = ?", {fileID, userID});
  if (!deleted) return std::unexpected(deleted.error());
  if (*deleted == 0) return false;
  // This delete checks no owner: it may run only because the file row just deleted matched both id
  // and user.
  if (auto st = tx.DeletePrepared("DELETE FROM vt_item_archive_entries WHERE file_id = ?", {fileID}); !st) {
    return std::unexpected(st.error());
  }
  return true;
}

}  // namespace vt::stores
