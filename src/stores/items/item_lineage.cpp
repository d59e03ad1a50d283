/*
 * Decides which items' files a version may use, and keeps the version chain whole when an item is
 * deleted. ItemLineage walks replaces_item_id from an item towards older ones, one query per step,
 * and remembers the ids for later checks. The release function relinks the newer versions first,
 * since that settles the successor, and then moves the shared files to it.
 */
#include "stores/items/item_lineage.h"

#include <algorithm>

#include "db/convert.h"
#include "stores/items/item_record.h"

namespace vt::stores {

using namespace vt::db;

ItemLineage::ItemLineage(SqlRunner& db, int64_t itemID) : db_(db) {
  if (itemID > 0) {
    ids_.push_back(itemID);
  } else {
    // An item without an id replaces nothing, so the empty chain is final and extend never calls
    // back() on it.
    complete_ = true;
  }
}

Result<bool> ItemLineage::holds(int64_t boundTo) {
  if (boundTo <= 0) return false;
  // Kept across the rounds, so only the newly added id is compared. With 5 replacing 3, holds(3)
  // compares 5, reads one link, then compares 3.
  std::size_t checked = 0;
  while (true) {
    for (; checked < ids_.size(); ++checked) {
      if (ids_[checked] == boundTo) return true;
    }
    auto extended = extend();
    if (!extended) return std::unexpected(extended.error());
    if (!*extended) return false;
  }
}

// Reads the item that the last one replaces.
Result<bool> ItemLineage::extend() {
  // At the limit the chain counts as finished, and files bound to still older items are refused.
  if (complete_ || ids_.size() >= kMaxItemLineage) {
    complete_ = true;
    return false;
  }
  auto next = db_.GetOnePrepared("SELECT replaces_item_id FROM vt_items WHERE id = ?", {ids_.back()});
  // Returns before ids_ or complete_ change, so the next call repeats this same read.
  if (!next) return std::unexpected(next.error());
  const int64_t id = toInt64(*next);
  // An id already in the chain means the links form a loop; stopping here avoids walking it again.
  if (id <= 0 || std::find(ids_.begin(), ids_.end(), id) != ids_.end()) {
    complete_ = true;
    return false;
  }
  ids_.push_back(id);
  return true;
}

Result<std::vector<int64_t>> releaseItemFromVersionsTx(SqlRunner& tx, int64_t itemID) {
  std::vector<int64_t> own;
  if (itemID < 1) return own;
  // FOR UPDATE holds the row until the transaction ends, so the link cannot change while the chain
  // is rebuilt.
  auto replaced = tx.GetOnePrepared("SELECT replaces_item_id FROM vt_items WHERE id = ? FOR UPDATE", {itemID});
  if (!replaced) return std::unexpected(replaced.error());
  auto versions =
      tx.GetAllPrepared("SELECT id FROM vt_items WHERE replaces_item_id = ? ORDER BY id ASC FOR UPDATE", {itemID});
  if (!versions) return std::unexpected(versions.error());

  int64_t successor = toInt64(*replaced);
  // The item was the root of its chain, so its oldest version takes over. Deleting 5 with versions
  // 8 and 9 sets 8 to NULL here and 9 to 8 below. Clearing 8 first matters: the update below would
  // otherwise match it too and link it to itself.
  if (successor <= 0 && !versions->empty()) {
    successor = toInt64(rowColumn(versions->front(), "id"));
    auto root = tx.UpdatePrepared("UPDATE vt_items SET replaces_item_id = NULL WHERE id = ?", {successor});
    if (!root) return std::unexpected(root.error());
  }
  if (!versions->empty()) {
    auto relinked =
        tx.UpdatePrepared("UPDATE vt_items SET replaces_item_id = ? WHERE replaces_item_id = ?", {successor, itemID});
    if (!relinked) return std::unexpected(relinked.error());
  }

  // A file counts as shared when a download row, screenshot or video column of a different item
  // names it; the deleted item's own uses are excluded by id.
  auto files = tx.GetAllPrepared(
      "SELECT f.id, (EXISTS (SELECT 1 FROM vt_item_download_rows r WHERE r.file_id = f.id AND r.item_id <> ?) "
      "OR EXISTS (SELECT 1 FROM vt_item_screenshots s WHERE s.file_id = f.id AND s.item_id <> ?) "
      "OR EXISTS (SELECT 1 FROM vt_items i WHERE i.video_file_id = f.id AND i.id <> ?)) AS shared "
      "FROM vt_item_files f WHERE f.item_id = ? ORDER BY f.id ASC FOR UPDATE",
      {itemID, itemID, itemID, itemID});
  if (!files) return std::unexpected(files.error());
  for (const Row& file : *files) {
    const int64_t fileID = toInt64(rowColumn(file, "id"));
    if (toInt64(rowColumn(file, "shared")) == 0) {
      own.push_back(fileID);
      continue;
    }
    // Named by an item outside the chain (which the save never allows): kept where it is.
    if (successor <= 0) continue;
    // The archive entries carry their own item_id, so they move together with the file.
    for (const char* sql : {"UPDATE vt_item_files SET item_id = ? WHERE id = ?",
                            "UPDATE vt_item_archive_entries SET item_id = ? WHERE file_id = ?"}) {
      if (auto moved = tx.UpdatePrepared(sql, {successor, fileID}); !moved) return std::unexpected(moved.error());
    }
  }
  return own;
}

}  // namespace vt::stores
