/*
 * Counts items with one query per call, as a whole, by status, or by creation time in unix
 * seconds.
 */
#include "stores/items/item_counts.h"

#include "stores/shared/row_count.h"

namespace vt::stores {

using namespace vt::db;

Result<int64_t> countAllItems(SqlRunner& db) { return countRows(db, "SELECT COUNT(*) FROM vt_items"); }

Result<int64_t> countItemsInStatus(SqlRunner& db, ItemStatus status) {
  return countRows(db, "SELECT COUNT(*) FROM vt_items WHERE status = ?", {code(status)});
}

Result<int64_t> countPendingItems(SqlRunner& db) { return countItemsInStatus(db, ItemStatus::Pending); }

Result<int64_t> countItemsCreatedSince(SqlRunner& db, int64_t from) {
  return countRows(db, "SELECT COUNT(*) FROM vt_items WHERE created_at >= ?", {from});
}

// The end is excluded, so two adjoining ranges count an item on their border once.
Result<int64_t> countItemsCreatedBetween(SqlRunner& db, int64_t from, int64_t to) {
  return countRows(db, "SELECT COUNT(*) FROM vt_items WHERE created_at >= ? AND created_at < ?", {from, to});
}

// Both ends are included here, so adjoining ranges must not share a second. Days follow the
// database session's time zone, and the query returns no row for a day without items.
Result<std::vector<DayCount>> countItemsPerDay(SqlRunner& db, ItemType type, int64_t start, int64_t end) {
  return readDayCounts(db,
                       "SELECT FROM_UNIXTIME(created_at, '%Y-%m-%d') AS d, COUNT(*) AS n FROM vt_items "
                       "WHERE created_at BETWEEN ? AND ? AND item_type = ? GROUP BY d",
                       {start, end, static_cast<int64_t>(type)});
}

}  // namespace vt::stores
