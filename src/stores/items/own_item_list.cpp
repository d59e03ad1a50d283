/*
 * Counts a user's own items and reads one page of them. Both calls build their WHERE clause with
 * the same helper, so with the same filter the total and the pages cover the same set of items.
 */
#include "stores/items/own_item_list.h"

#include <string>

#include "stores/shared/row_count.h"
#include "stores/shared/row_fields.h"
#include "stores/shared/row_page.h"

namespace vt::stores {

using namespace vt::db;

namespace {

// Adds each condition and its value together, which keeps placeholders and arguments in step. With
// itemType 2 and no status, the text is "user_id = ? AND item_type = ?" and args gains userID and
// 2. A status of 0 still filters, because only an empty optional is skipped.
std::string ownItemConditions(const OwnItemFilter& f, SqlArgs& args) {
  std::string sql = "user_id = ?";
  args.emplace_back(f.userID);
  if (f.itemType) {
    sql += " AND item_type = ?";
    args.emplace_back(*f.itemType);
  }
  if (f.status) {
    sql += " AND status = ?";
    args.emplace_back(*f.status);
  }
  return sql;
}

}  // namespace

Result<int64_t> countOwnItems(SqlRunner& db, const OwnItemFilter& filter) {
  SqlArgs args;
  const std::string conditions = ownItemConditions(filter, args);
  return countRows(db, "SELECT COUNT(*) AS c FROM vt_items WHERE " + conditions, args);
}

Result<std::vector<OwnItemEntry>> ownItemsPage(SqlRunner& db, const OwnItemFilter& filter, int64_t limit,
                                               int64_t offset) {
  SqlArgs args;
  const std::string conditions = ownItemConditions(filter, args);
  // FROM_UNIXTIME converts in the session's time zone. The columns not read by name below are
  // there for itemHeadingFromRow.
  auto rows = pageRows(db,
                       "SELECT id, item_type, title, version, status, reject_reason, "
                       "DATE_FORMAT(FROM_UNIXTIME(created_at), '%Y-%m-%d %H:%i:%s') AS created_human FROM vt_items "
                       "WHERE " +
                           conditions + " ORDER BY updated_at DESC",
                       std::move(args), limit, offset);
  if (!rows) return std::unexpected(rows.error());
  std::vector<OwnItemEntry> out;
  out.reserve(rows->size());
  for (const Row& row : *rows) {
    out.push_back({itemHeadingFromRow(row), textField(row, "reject_reason"), textField(row, "created_human")});
  }
  return out;
}

}  // namespace vt::stores
