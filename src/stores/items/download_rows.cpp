/*
 * Reads and rewrites the ordered download buttons of an item, each naming a stored file, a mirror
 * link or both. The order is the position in the caller's list, saved as sort_order on insert and
 * used again by the reads. A replacement is a delete followed by the plain insert, so it needs the
 * caller's transaction to keep the old buttons when the insert fails.
 */
#include "stores/items/download_rows.h"

#include "db/convert.h"
#include "stores/items/item_record.h"
#include "stores/shared/row_count.h"

namespace vt::stores {

using namespace vt::db;

// The id settles the order of rows that share a sort_order.
Result<std::vector<DownloadRow>> itemDownloadRows(SqlRunner& db, int64_t itemID) {
  auto rows = db.GetAllPrepared(
      "SELECT file_id, mirror_url, button_label FROM vt_item_download_rows WHERE item_id = ? "
      "ORDER BY sort_order ASC, id ASC",
      {itemID});
  if (!rows) return std::unexpected(rows.error());
  std::vector<DownloadRow> out;
  out.reserve(rows->size());
  for (const Row& r : *rows) {
    out.push_back({toInt64(rowColumn(r, "file_id")), toString(rowColumn(r, "mirror_url")),
                   toString(rowColumn(r, "button_label"))});
  }
  return out;
}

// The delete must come first, since it takes every row of the item, new ones included. An empty
// list therefore just removes all buttons.
Status replaceItemDownloadRows(SqlRunner& tx, int64_t itemID, const std::vector<DownloadRow>& rows) {
  if (auto del = tx.DeletePrepared("DELETE FROM vt_item_download_rows WHERE item_id = ?", {itemID}); !del) {
    return std::unexpected(del.error());
  }
  return insertItemDownloadRows(tx, itemID, rows);
}

// One statement per row, stopping at the first failure; the rows before it stay inserted unless
// the caller rolls back.
Status insertItemDownloadRows(SqlRunner& tx, int64_t itemID, const std::vector<DownloadRow>& rows) {
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const DownloadRow& row = rows[i];
    auto ins = tx.InsertPrepared(
        "INSERT INTO vt_item_download_rows (item_id, sort_order, file_id, mirror_url, button_label) VALUES (?,?,?,?,?)",
        {itemID, static_cast<int64_t>(i), row.fileID > 0 ? Value(row.fileID) : Value(),
         row.mirrorURL.empty() ? Value() : Value(row.mirrorURL), row.buttonLabel});
    if (!ins) return std::unexpected(ins.error());
  }
  return {};
}

// Several buttons of an item may name the same file, so one or more matches count as yes.
Result<bool> downloadRowsNameFile(SqlRunner& db, int64_t itemID, int64_t fileID) {
  auto count =
      countRows(db, "SELECT COUNT(*) FROM vt_item_download_rows WHERE item_id = ? AND file_id = ?", {itemID, fileID});
  if (!count) return std::unexpected(count.error());
  return *count >= 1;
}

// The condition file_id > 0 also leaves out NULL, so buttons with only a mirror link are passed
// over even when they come first.
Result<int64_t> firstDownloadRowFileID(SqlRunner& db, int64_t itemID) {
  auto first = db.GetOnePrepared(
      "SELECT file_id FROM vt_item_download_rows WHERE item_id = ? AND file_id > 0 ORDER BY sort_order ASC, id ASC "
      "LIMIT 1",
      {itemID});
  if (!first) return std::unexpected(first.error());
  return toInt64(*first);
}

}  // namespace vt::stores
