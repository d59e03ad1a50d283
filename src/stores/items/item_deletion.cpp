/*
 * Deletes an item with the database rows that depend on it, and answers which files it holds and
 * whether others use them. The lookups read the very rows that deleteItemCascadeTx removes or
 * detaches, so they have to run before it. The cascade deletes the file rows it is given without
 * checking for other uses; fileUsedOutsideItem answers that question. Only database rows are
 * touched here, not the stored objects behind the object keys.
 */
#include "stores/items/item_deletion.h"

#include <set>

#include "db/convert.h"
#include "stores/items/item_lineage.h"
#include "stores/items/item_record.h"

namespace vt::stores {

using namespace vt::db;

namespace {

// Rows hanging on the item, children before parents; each statement takes the item id.
constexpr const char* kItemRowDeletes[] = {
    "DELETE r FROM vt_item_reports r INNER JOIN vt_item_comments ic ON r.comment_id = ic.id WHERE ic.item_id = ?",
    "DELETE FROM vt_item_reports WHERE item_id = ?",
    "DELETE lg FROM vt_comment_like_guests lg INNER JOIN vt_item_comments ic ON ic.id = lg.comment_id WHERE ic.item_id "
    "= ?",
    "DELETE dg FROM vt_comment_dislike_guests dg INNER JOIN vt_item_comments ic ON ic.id = dg.comment_id "
    "WHERE ic.item_id = ?",
    "DELETE cl FROM vt_comment_likes cl INNER JOIN vt_item_comments ic ON ic.id = cl.comment_id WHERE ic.item_id = ?",
    "DELETE cd FROM vt_comment_dislikes cd INNER JOIN vt_item_comments ic ON ic.id = cd.comment_id WHERE ic.item_id = "
    "?",
    "DELETE FROM vt_item_comments WHERE item_id = ?",
    "DELETE FROM vt_item_favorites WHERE item_id = ?",
    "DELETE FROM vt_item_likes WHERE item_id = ?",
    "DELETE FROM vt_item_dislikes WHERE item_id = ?",
    "DELETE FROM vt_item_like_guests WHERE item_id = ?",
    "DELETE FROM vt_item_dislike_guests WHERE item_id = ?",
    "DELETE FROM vt_download_logs WHERE item_id = ?",
    "DELETE FROM vt_orders WHERE item_id = ?",
    "DELETE FROM vt_item_download_rows WHERE item_id = ?",
    "DELETE FROM vt_item_databases WHERE item_id = ?",
    "DELETE FROM vt_item_categories WHERE item_id = ?",
    "DELETE FROM vt_item_tags WHERE item_id = ?",
    "DELETE FROM vt_item_tag_rel WHERE item_id = ?",
    "DELETE FROM vt_item_screenshots WHERE item_id = ?",
};

// Files not deleted with the item stay as uploads of their owner, bound to no item.
constexpr const char* kDetachItemFiles = "UPDATE vt_item_files SET item_id = NULL WHERE item_id = ?";

// The item's own row goes last, after everything that refers to it has been deleted or detached.
constexpr const char* kItemLastDeletes[] = {
    "DELETE FROM vt_item_embeddings WHERE item_id = ?",
    "DELETE FROM vt_item_i18n WHERE item_id = ?",
    "DELETE FROM vt_items WHERE id = ?",
};

// Every statement passed in must have exactly one placeholder. The number of changed rows is
// ignored, so deleting nothing counts as success.
Status exec(SqlRunner& tx, const char* sql, int64_t id, const WriteNote& note = {}) {
  if (auto r = tx.UpdatePrepared(sql, {id}, note); !r) return std::unexpected(r.error());
  return {};
}

}  // namespace

// Stops at the first failing statement without undoing the earlier ones, so the caller must run it
// in a transaction and roll back on error.
Status deleteItemCascadeTx(SqlRunner& tx, int64_t itemID, const std::vector<int64_t>& fileIDs) {
  // Newer versions of the item now replace what it replaced and keep the files they still name.
  if (auto released = releaseItemFromVersionsTx(tx, itemID); !released) return std::unexpected(released.error());
  // The order of the array matters: reports and reactions on comments are found by joining
  // vt_item_comments, and would no longer be found once the comments were gone.
  for (const char* sql : kItemRowDeletes) {
    if (auto st = exec(tx, sql, itemID, WriteNote::ofItem(itemID)); !st) return st;
  }
  std::set<int64_t> handled;
  for (int64_t fileID : fileIDs) {
    // Skips ids below 1 and repeats, so {7, 0, 7, 9} deletes files 7 and 9 once each and callers
    // need not tidy the list.
    if (fileID < 1 || !handled.insert(fileID).second) continue;
    if (auto st = exec(tx, "DELETE FROM vt_item_archive_entries WHERE file_id = ?", fileID); !st) return st;
    if (auto st = exec(tx, "DELETE FROM vt_item_files WHERE id = ?", fileID); !st) return st;
  }
  // Runs after the loop, so only the files that stay are left to detach.
  if (auto st = exec(tx, kDetachItemFiles, itemID); !st) return st;
  for (const char* sql : kItemLastDeletes) {
    if (auto st = exec(tx, sql, itemID, WriteNote::ofItem(itemID)); !st) return st;
  }
  return {};
}

// Adds up six counts, each leaving out the given item, and any use makes the sum positive. For
// item 3, a file that is its cover and also a screenshot of item 5 gives 1, hence true. A link to
// an article counts as outside use whichever item the file is bound to. The arguments are the same
// pair of file and item id, once for each count.
Result<bool> fileUsedOutsideItem(SqlRunner& db, int64_t fileID, int64_t itemID) {
  auto used = db.GetOnePrepared(
      "SELECT (SELECT COUNT(*) FROM vt_item_files WHERE id = ? AND ((item_id IS NOT NULL AND item_id <> ?) OR "
      "(article_id IS NOT NULL AND article_id > 0))) + "
      "(SELECT COUNT(*) FROM vt_items WHERE archive_file_id = ? AND id <> ?) + "
      "(SELECT COUNT(*) FROM vt_items WHERE cover_file_id = ? AND id <> ?) + "
      "(SELECT COUNT(*) FROM vt_items WHERE video_file_id = ? AND id <> ?) + "
      "(SELECT COUNT(*) FROM vt_item_download_rows WHERE file_id = ? AND item_id <> ?) + "
      "(SELECT COUNT(*) FROM vt_item_screenshots WHERE file_id = ? AND item_id <> ?) AS c",
      {fileID, itemID, fileID, itemID, fileID, itemID, fileID, itemID, fileID, itemID, fileID, itemID});
  if (!used) return std::unexpected(used.error());
  return toInt64(*used) > 0;
}

// Goes by the file row's own item_id, so it also finds uploads that the item no longer names
// anywhere.
Result<std::vector<StoredObject>> filesBoundToItem(SqlRunner& db, int64_t itemID) {
  auto rows = db.GetAllPrepared("SELECT id, object_key FROM vt_item_files WHERE item_id = ? ORDER BY id", {itemID});
  if (!rows) return std::unexpected(rows.error());
  std::vector<StoredObject> out;
  out.reserve(rows->size());
  for (const Row& row : *rows) out.push_back({toInt64(rowColumn(row, "id")), toString(rowColumn(row, "object_key"))});
  return out;
}

// The list is raw: one file used in two places appears twice, and an unset column still adds an
// entry. An item that does not exist is not an error.
Result<std::vector<int64_t>> fileIDsNamedByItem(SqlRunner& db, int64_t itemID) {
  std::vector<int64_t> out;
  auto item =
      db.GetRowPrepared("SELECT archive_file_id, cover_file_id, video_file_id FROM vt_items WHERE id = ?", {itemID});
  if (!item) return std::unexpected(item.error());
  if (*item) {
    for (const char* column : {"archive_file_id", "cover_file_id", "video_file_id"}) {
      out.push_back(toInt64(rowColumn(**item, column)));
    }
  }
  for (const char* sql : {"SELECT file_id FROM vt_item_download_rows WHERE item_id = ? AND file_id IS NOT NULL "
                          "ORDER BY sort_order, id",
                          "SELECT file_id FROM vt_item_screenshots WHERE item_id = ? ORDER BY sort_order, id"}) {
    auto rows = db.GetAllPrepared(sql, {itemID});
    if (!rows) return std::unexpected(rows.error());
    for (const Row& row : *rows) out.push_back(toInt64(rowColumn(row, "file_id")));
  }
  return out;
}

}  // namespace vt::stores
