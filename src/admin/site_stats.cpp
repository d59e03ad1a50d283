#include "admin/site_stats.h"

#include <ctime>
#include <optional>

#include "db/convert.h"
#include "platform/base/utf8.h"
#include "services/admin/day_bounds.h"

namespace vt {

namespace {

// Each series counts rows per database day; the window's arguments fill every "?" pair.
struct SeriesQuery {
  const char* key;
  const char* sql;
  int windowArgs;  // how many (start, end) pairs the statement takes
};

constexpr SeriesQuery kSeries[] = {
    {"comments",
     "SELECT FROM_UNIXTIME(created_at, '%Y-%m-%d') AS d, COUNT(*) AS n FROM vt_item_comments "
     "WHERE created_at BETWEEN ? AND ? GROUP BY d",
     1},
    {"likes",
     "SELECT d, SUM(n) AS n FROM ("
     "SELECT FROM_UNIXTIME(created_at, '%Y-%m-%d') AS d, COUNT(*) AS n FROM vt_item_likes "
     "WHERE created_at BETWEEN ? AND ? GROUP BY d UNION ALL "
     "SELECT FROM_UNIXTIME(created_at, '%Y-%m-%d') AS d, COUNT(*) AS n FROM vt_item_like_guests "
     "WHERE created_at BETWEEN ? AND ? GROUP BY d) u GROUP BY d",
     2},
    {"dislikes",
     "SELECT d, SUM(n) AS n FROM ("
     "SELECT FROM_UNIXTIME(created_at, '%Y-%m-%d') AS d, COUNT(*) AS n FROM vt_item_dislikes "
     "WHERE created_at BETWEEN ? AND ? GROUP BY d UNION ALL "
     "SELECT FROM_UNIXTIME(created_at, '%Y-%m-%d') AS d, COUNT(*) AS n FROM vt_item_dislike_guests "
     "WHERE created_at BETWEEN ? AND ? GROUP BY d) u GROUP BY d",
     2},
    {"favorites",
     "SELECT FROM_UNIXTIME(created_at, '%Y-%m-%d') AS d, COUNT(*) AS n FROM vt_item_favorites "
     "WHERE created_at BETWEEN ? AND ? GROUP BY d",
     1},
    {"software",
     "SELECT FROM_UNIXTIME(created_at, '%Y-%m-%d') AS d, COUNT(*) AS n FROM vt_items "
     "WHERE created_at BETWEEN ? AND ? AND item_type = 2 GROUP BY d",
     1},
    {"downloads",
     "SELECT FROM_UNIXTIME(created_at, '%Y-%m-%d') AS d, COUNT(*) AS n FROM vt_download_logs "
     "WHERE created_at BETWEEN ? AND ? GROUP BY d",
     1},
};

}  // namespace

int parseAdminStatsDays(std::string_view text) {
  text = utf8::trimSpace(text);
  bool digits = !text.empty();
  for (char c : text) digits = digits && c >= '0' && c <= '9';
  if (!digits) return 7;
  const int64_t n = parseInt64Clamped(text);
  return n >= 30 ? 30 : 7;
}

AdminStatsWindow adminStatsDayWindow(int days, int64_t todayStart) {
  AdminStatsWindow w;
  if (days < 1) return w;
  std::time_t today = static_cast<std::time_t>(todayStart);
  std::tm t{};
  localtime_r(&today, &t);
  for (int back = days - 1; back >= 0; --back) {
    std::tm day = t;
    day.tm_mday -= back;
    day.tm_hour = 0;
    day.tm_min = 0;
    day.tm_sec = 0;
    day.tm_isdst = -1;
    const std::time_t midnight = std::mktime(&day);
    if (w.keys.empty()) w.start = midnight;
    const std::string key = localDateText(midnight);
    w.keys.push_back(key);
    w.labels.push_back(key.substr(5));
  }
  std::tm tomorrow = t;
  tomorrow.tm_mday += 1;
  tomorrow.tm_isdst = -1;
  w.end = static_cast<int64_t>(std::mktime(&tomorrow)) - 1;
  return w;
}

Result<Map> adminStatsSeries(SqlRunner& db, const AdminStatsWindow& window) {
  Map series;
  std::optional<Error> failed;
  for (const SeriesQuery& q : kSeries) {
    SqlArgs args;
    for (int i = 0; i < q.windowArgs; ++i) {
      args.emplace_back(window.start);
      args.emplace_back(window.end);
    }
    auto rows = db.GetAllPrepared(q.sql, args);
    if (!rows) {
      if (!failed) failed = rows.error();
      continue;
    }
    std::map<std::string, int64_t> byDay;
    for (const Row& row : *rows) {
      std::string day = toString(row.at("d"));
      if (!day.empty()) byDay[day] = toInt64(row.at("n"));
    }
    List counts;
    for (const std::string& key : window.keys) {
      auto it = byDay.find(key);
      counts.emplace_back(it == byDay.end() ? int64_t{0} : it->second);
    }
    series[q.key] = std::move(counts);
  }
  if (failed) return std::unexpected(*failed);
  return series;
}

}  // namespace vt
