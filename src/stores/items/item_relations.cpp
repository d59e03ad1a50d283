#include "stores/items/item_relations.h"

#include "db/convert.h"

namespace vt::stores {

using namespace vt::db;

namespace {

Result<std::vector<int64_t>> firstColumnIDs(SqlRunner& db, std::string_view sql, int64_t itemID) {
  auto rows = db.GetAllPrepared(sql, {itemID});
  if (!rows) return std::unexpected(rows.error());
  std::vector<int64_t> out;
  out.reserve(rows->size());
  for (const Row& r : *rows) {
    if (!r.empty()) out.push_back(toInt64(r.begin()->second));
  }
  return out;
}

}  // namespace

Result<std::vector<int64_t>> itemCategoryIDs(SqlRunner& db, int64_t itemID) {
  return firstColumnIDs(db, "SELECT category_id FROM vt_item_categories WHERE item_id = ?", itemID);
}

Result<std::vector<int64_t>> itemDatabaseIDs(SqlRunner& db, int64_t itemID) {
  return firstColumnIDs(db, "SELECT database_id FROM vt_item_databases WHERE item_id = ?", itemID);
}

Result<std::vector<int64_t>> itemScreenshotFileIDs(SqlRunner& db, int64_t itemID) {
  return firstColumnIDs(db, "SELECT file_id FROM vt_item_screenshots WHERE item_id = ? ORDER BY sort_order,id", itemID);
}

Result<std::vector<Row>> itemCategoryEntries(SqlRunner& db, int64_t itemID) {
  return db.GetAllPrepared(
      "SELECT d.id, d.slug, d.name_zh, d.name_en FROM vt_item_categories ic JOIN vt_dict_categories d "
      "ON d.id = ic.category_id WHERE ic.item_id = ? ORDER BY d.sort_order ASC, d.id ASC",
      {itemID});
}

Result<std::vector<Row>> itemDatabaseEntries(SqlRunner& db, int64_t itemID) {
  return db.GetAllPrepared(
      "SELECT d.id, d.slug, d.name_zh FROM vt_item_databases idb JOIN vt_dict_databases d "
      "ON d.id = idb.database_id WHERE idb.item_id = ? ORDER BY d.sort_order ASC, d.id ASC",
      {itemID});
}

Result<std::vector<Row>> itemShownCategories(SqlRunner& db, int64_t itemID) {
  return db.GetAllPrepared(
      "SELECT d.name_zh, d.name_en, d.slug FROM vt_item_categories r INNER JOIN vt_dict_categories d "
      "ON d.id = r.category_id AND d.status = 1 WHERE r.item_id = ? ORDER BY d.sort_order ASC, d.id ASC",
      {itemID});
}

Result<std::vector<Row>> itemShownDatabases(SqlRunner& db, int64_t itemID) {
  return db.GetAllPrepared(
      "SELECT d.name_zh, d.slug FROM vt_item_databases r INNER JOIN vt_dict_databases d "
      "ON d.id = r.database_id AND d.status = 1 WHERE r.item_id = ? ORDER BY d.sort_order ASC, d.id ASC",
      {itemID});
}

}  // namespace vt::stores
