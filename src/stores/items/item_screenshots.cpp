/*
 * Reads an item's screenshot rows together with the key and status of the file behind them, in one
 * query, and copies them into plain structs. A failed query is returned as an error, and an item
 * without screenshots gives an empty list.
 */
#include "stores/items/item_screenshots.h"

#include "db/convert.h"
#include "stores/items/item_record.h"

namespace vt::stores {

using namespace vt::db;

Result<std::vector<ItemScreenshot>> itemScreenshots(SqlRunner& db, int64_t itemID) {
  // The left join keeps a screenshot whose file row is missing, with NULL in object_key and
  // file_status. The alias file_status is the name the lookup below uses, so the two must change
  // together.
  auto rows = db.GetAllPrepared(
      "SELECT s.id, s.item_id, s.file_id, s.sort_order, s.created_at, f.object_key, f.status AS file_status "
      "FROM vt_item_screenshots s LEFT JOIN vt_item_files f ON f.id = s.file_id WHERE s.item_id = ? "
      "ORDER BY s.sort_order ASC, s.id ASC",
      {itemID});
  if (!rows) return std::unexpected(rows.error());
  std::vector<ItemScreenshot> out;
  out.reserve(rows->size());
  for (const Row& row : *rows) {
    out.push_back(ItemScreenshot{.id = toInt64(rowColumn(row, "id")),
                                 .itemID = toInt64(rowColumn(row, "item_id")),
                                 .fileID = toInt64(rowColumn(row, "file_id")),
                                 .sortOrder = toInt64(rowColumn(row, "sort_order")),
                                 .createdAt = toInt64(rowColumn(row, "created_at")),
                                 .objectKey = toString(rowColumn(row, "object_key")),
                                 .fileStatus = toString(rowColumn(row, "file_status"))});
  }
  return out;
}

}  // namespace vt::stores
