/*
 * Reads dictionary rows for display and checks submitted ids against a table. Statements are put
 * together per table, because selecting a column the table lacks would fail the query.
 */
#include "stores/dicts/dict_choices.h"

#include "stores/shared/placeholders.h"
#include "stores/shared/row_count.h"
#include "stores/shared/row_fields.h"

namespace vt::stores {

using namespace vt::db;

Result<std::vector<DictEntry>> listEnabledDictRows(SqlRunner& db, DictTable table) {
  std::string columns = "id, slug, name_zh";
  if (dictHasEnglishName(table)) columns += ", name_en";
  if (dictHasParent(table)) columns += ", parent_id";
  // The read's result is passed on unopened; dictEntriesOf forwards its error or maps its rows.
  return dictEntriesOf(db.GetAllPrepared("SELECT " + columns + ", sort_order, status FROM " +
                                         std::string(dictTableName(table)) +
                                         " WHERE status = 1 ORDER BY sort_order, id"));
}

Result<std::optional<DictNames>> dictNamesByID(SqlRunner& db, DictTable table, int64_t id, DictRowScope scope) {
  const std::string sql = std::string("SELECT slug, name_zh") + (dictHasEnglishName(table) ? ", name_en" : "") +
                          " FROM " + std::string(dictTableName(table)) + " WHERE id = ?" +
                          (scope == DictRowScope::Enabled ? " AND status = 1" : "");
  auto row = db.GetRowPrepared(sql, {id});
  if (!row) return std::unexpected(row.error());
  if (!*row) return std::optional<DictNames>{};
  // For a table without name_en the column was never selected, and textField is relied on to give
  // an empty string.
  return std::optional<DictNames>{
      DictNames{textField(**row, "slug"), textField(**row, "name_zh"), textField(**row, "name_en")}};
}

Result<int64_t> countDictRowsIn(SqlRunner& db, DictTable table, std::span<const int64_t> ids) {
  // An empty list would produce "IN ()", which is not valid SQL.
  if (ids.empty()) return 0;
  // Counts rows, not ids: {4, 4} gives 1 even when row 4 exists, hence the need for distinct ids.
  return countRows(
      db,
      "SELECT COUNT(*) FROM " + std::string(dictTableName(table)) + " WHERE id IN (" + placeholders(ids.size()) + ")",
      SqlArgs(ids.begin(), ids.end()));
}

}  // namespace vt::stores
