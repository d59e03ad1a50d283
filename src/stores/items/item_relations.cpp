/*
 * Reads an item's links in two forms: bare ids straight from the relation tables, and dictionary
 * entries joined through them. The public functions are thin wrappers that pick a statement, or a
 * table and a filter, for one of two shared helpers. The id readers never look at the
 * dictionaries, so they can return an id that the entry readers leave out because its entry is
 * missing or disabled.
 */
#include "stores/items/item_relations.h"

#include <string>

#include "db/convert.h"

namespace vt::stores {

using namespace vt::db;

namespace {

// The statement needs one placeholder, for the item id, and a single selected column, since the
// value is taken from the row's first entry without checking its name. No links give an empty
// list, not an error.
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
  // Equal sort_order values fall back to the row id, which keeps the order stable between calls.
  return firstColumnIDs(db, "SELECT file_id FROM vt_item_screenshots WHERE item_id = ? ORDER BY sort_order,id", itemID);
}

namespace {

// The entries of the dictionary table the relation table links to the item; only enabled ones
// when `enabledOnly`.
Result<std::vector<DictEntry>> linkedEntries(SqlRunner& db, int64_t itemID, DictTable table, bool enabledOnly) {
  const bool categories = table == DictTable::Categories;
  // Both branches end inside the ON clause, so the status test can be appended as one more join
  // condition. With an inner join it drops a disabled entry just as a WHERE test would.
  const std::string sql =
      std::string(categories ? "SELECT d.id, d.slug, d.name_zh, d.name_en FROM vt_item_categories r "
                               "INNER JOIN vt_dict_categories d ON d.id = r.category_id"
                             : "SELECT d.id, d.slug, d.name_zh FROM vt_item_databases r "
                               "INNER JOIN vt_dict_databases d ON d.id = r.database_id") +
      (enabledOnly ? " AND d.status = 1" : "") + " WHERE r.item_id = ? ORDER BY d.sort_order ASC, d.id ASC";
  // Passed on unchecked: a failed query reaches dictEntriesOf as it is.
  return dictEntriesOf(db.GetAllPrepared(sql, {itemID}));
}

}  // namespace

Result<std::vector<DictEntry>> itemCategoryEntries(SqlRunner& db, int64_t itemID) {
  return linkedEntries(db, itemID, DictTable::Categories, false);
}

Result<std::vector<DictEntry>> itemDatabaseEntries(SqlRunner& db, int64_t itemID) {
  return linkedEntries(db, itemID, DictTable::Databases, false);
}

Result<std::vector<DictEntry>> itemShownCategories(SqlRunner& db, int64_t itemID) {
  return linkedEntries(db, itemID, DictTable::Categories, true);
}

Result<std::vector<DictEntry>> itemShownDatabases(SqlRunner& db, int64_t itemID) {
  return linkedEntries(db, itemID, DictTable::Databases, true);
}

}  // namespace vt::stores
