/*
 * Gathers all the figures for the creation limits in one aggregate query over one requester's rows
 * of the last day.
 */
#include "stores/shared/recent_rows.h"

#include <string>

#include "db/convert.h"

namespace vt::stores {

using namespace vt::db;

Result<RecentRowCounts> countRecentRows(SqlRunner& db, std::string_view table, std::string_view column,
                                        const Value& key, int64_t now, int64_t intervalSeconds) {
  // The WHERE already cuts to a day, so COUNT(*) is the daily figure and an interval beyond 86400
  // seconds counts no further back. SUM, MAX and MIN over no rows are NULL, hence the zeros.
  const std::string sql =
      "SELECT COALESCE(SUM(created_at >= ?), 0) AS recent, COALESCE(SUM(created_at >= ?), 0) AS "
      "hourly, COUNT(*) AS daily, COALESCE(MAX(created_at), 0) AS newest, "
      "COALESCE(MIN(CASE WHEN created_at >= ? THEN created_at END), 0) AS oldest_hour, "
      "COALESCE(MIN(created_at), 0) AS oldest_day FROM " +
      std::string(table) + " WHERE " + std::string(column) + " = ? AND created_at >= ?";
  // The key is bound fourth, after the SELECT's bounds: now 100000 and interval 60 give 99940,
  // 96400, 96400, key, 13600.
  auto row = db.GetRowPrepared(sql, {now - intervalSeconds, now - 3600, now - 3600, key, now - 86400});
  if (!row) return std::unexpected(row.error());
  if (!*row) return RecentRowCounts{};
  const Row& r = **row;
  return RecentRowCounts{.withinInterval = toInt64(r.at("recent")),
                         .withinHour = toInt64(r.at("hourly")),
                         .withinDay = toInt64(r.at("daily")),
                         .newest = toInt64(r.at("newest")),
                         .oldestWithinHour = toInt64(r.at("oldest_hour")),
                         .oldestWithinDay = toInt64(r.at("oldest_day"))};
}

}  // namespace vt::stores
