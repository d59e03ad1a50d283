#include "stores/shared/recent_rows.h"

#include <string>

#include "db/convert.h"

namespace vt::stores {

using namespace vt::db;

Result<RecentRowCounts> countRecentRows(SqlRunner& db, std::string_view table, std::string_view column,
                                        const Value& key, int64_t now, int64_t intervalSeconds) {
  const std::string sql =
      "SELECT COALESCE(SUM(created_at >= ?), 0) AS recent, COALESCE(SUM(created_at >= ?), 0) AS "
      "hourly, COUNT(*) AS daily FROM " +
      std::string(table) + " WHERE " + std::string(column) + " = ? AND created_at >= ?";
  auto row = db.GetRowPrepared(sql, {now - intervalSeconds, now - 3600, key, now - 86400});
  if (!row) return std::unexpected(row.error());
  if (!*row) return RecentRowCounts{};
  const Row& r = **row;
  return RecentRowCounts{toInt64(r.at("recent")), toInt64(r.at("hourly")), toInt64(r.at("daily"))};
}

}  // namespace vt::stores
