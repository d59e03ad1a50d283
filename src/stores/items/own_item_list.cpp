#include "stores/items/own_item_list.h"

#include <string>

#include "stores/shared/row_count.h"
#include "stores/shared/row_page.h"

namespace vt::stores {

using namespace vt::db;

namespace {

std::string where(const OwnItemFilter& f, SqlArgs& args) {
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
  const std::string conditions = where(filter, args);
  return countRows(db, "SELECT COUNT(*) AS c FROM vt_items WHERE " + conditions, args);
}

Result<std::vector<Row>> ownItemsPage(SqlRunner& db, const OwnItemFilter& filter, int64_t limit, int64_t offset) {
  SqlArgs args;
  const std::string conditions = where(filter, args);
  return pageRows(db,
                  "SELECT id, item_type, title, version, status, reject_reason, created_at, updated_at, published_at, "
                  "DATE_FORMAT(FROM_UNIXTIME(created_at), '%Y-%m-%d %H:%i:%s') AS created_human FROM vt_items WHERE " +
                      conditions + " ORDER BY updated_at DESC",
                  std::move(args), limit, offset);
}

}  // namespace vt::stores
