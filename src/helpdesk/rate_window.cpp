#include "helpdesk/rate_window.h"

#include "db/convert.h"

namespace vt {

std::string rateLimitReason(SqlRunner& db, std::string_view table, std::string_view column, const Value& key,
                            int64_t now, const RateRule& rule) {
  const std::string sql = "SELECT COALESCE(SUM(created_at >= ?), 0) AS recent, COALESCE(SUM(created_at >= ?), 0) AS "
                          "hourly, COUNT(*) AS daily FROM " +
                          std::string(table) + " WHERE " + std::string(column) + " = ? AND created_at >= ?";
  auto row = db.GetRowPrepared(sql, {now - rule.intervalSeconds, now - 3600, key, now - 86400});
  if (!row || !*row) return "";
  if (toInt64((**row)["recent"]) > 0) return "interval";
  if (toInt64((**row)["hourly"]) >= rule.hourlyMax) return "hourly";
  if (toInt64((**row)["daily"]) >= rule.dailyMax) return "daily";
  return "";
}

}  // namespace vt
