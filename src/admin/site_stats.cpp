/*
 * Builds the daily series of the statistics screen. The requested number of days becomes a window
 * of local calendar days, and each query in kSeries is run over that window. The window's keys
 * decide the length and order of every series, so the labels and the counts line up by position.
 */
#include "admin/site_stats.h"

#include <ctime>
#include <optional>

#include "db/convert.h"
#include "platform/base/utf8.h"
#include "services/admin/day_bounds.h"
#include "stores/comments/comment_lists.h"
#include "stores/items/download_log.h"
#include "stores/items/item_counts.h"
#include "stores/votes/favorite_lists.h"
#include "stores/votes/vote_rows.h"

namespace vt::admin {

using namespace vt::db;
using namespace vt::services;

namespace {

using DayCounts = Result<std::vector<stores::DayCount>>;

DayCounts likesPerDay(SqlRunner& db, int64_t start, int64_t end) {
  return stores::countItemVotesPerDay(db, stores::VoteKind::Like, start, end);
}
DayCounts dislikesPerDay(SqlRunner& db, int64_t start, int64_t end) {
  return stores::countItemVotesPerDay(db, stores::VoteKind::Dislike, start, end);
}
DayCounts softwarePerDay(SqlRunner& db, int64_t start, int64_t end) {
  return stores::countItemsPerDay(db, stores::kItemTypeSoftware, start, end);
}

// Each series counts rows per database day of the window.
struct Series {
  const char* key;
  DayCounts (*read)(SqlRunner& db, int64_t start, int64_t end);
};

// Each key names a series in the resulting map. The small wrappers above give queries with an
// extra argument the common signature needed here.
constexpr Series kSeries[] = {
    {"comments", stores::countItemCommentsPerDay},
    {"likes", likesPerDay},
    {"dislikes", dislikesPerDay},
    {"favorites", stores::countItemFavoritesPerDay},
    {"software", softwarePerDay},
    {"downloads", stores::countDownloadsPerDay},
};

}  // namespace

int parseAdminStatsDays(std::string_view text) {
  text = utf8::trimSpace(text);
  bool digits = !text.empty();
  // Signs count as non-digits, so "+30" and "-30" both give 7.
  for (char c : text) digits = digits && c >= '0' && c <= '9';
  if (!digits) return 7;
  // A number too long for 64 bits is clamped instead of overflowing, and so still gives 30. "14"
  // gives 7 and "90" gives 30.
  const int64_t n = parseInt64Clamped(text);
  return n >= 30 ? 30 : 7;
}

AdminStatsWindow adminStatsDayWindow(int days, int64_t todayStart) {
  AdminStatsWindow w;
  // Without days the window stays empty, with start and end at 0.
  if (days < 1) return w;
  std::time_t today = static_cast<std::time_t>(todayStart);
  std::tm t{};
  localtime_r(&today, &t);
  for (int back = days - 1; back >= 0; --back) {
    std::tm day = t;
    // mktime normalises a day of the month below 1. With today as 3 March and back = 6 the day is
    // -3, which becomes 25 February in a common year.
    day.tm_mday -= back;
    day.tm_hour = 0;
    day.tm_min = 0;
    day.tm_sec = 0;
    // Lets mktime work out daylight saving for that date; keeping today's flag could shift
    // midnight by an hour across a clock change.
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
  // One second before tomorrow's midnight, found through the calendar because a day with a clock
  // change does not last 86400 seconds. The hour is taken from todayStart, which therefore has to
  // be local midnight.
  w.end = static_cast<int64_t>(std::mktime(&tomorrow)) - 1;
  return w;
}

Result<Map> adminStatsSeries(SqlRunner& db, const AdminStatsWindow& window) {
  Map series;
  std::optional<Error> failed;
  for (const Series& q : kSeries) {
    auto days = q.read(db, window.start, window.end);
    if (!days) {
      // The first error is the one returned; the remaining queries still run, but a single failure
      // discards all series.
      if (!failed) failed = days.error();
      continue;
    }
    std::map<std::string, int64_t> byDay;
    for (const stores::DayCount& day : *days) {
      if (!day.day.empty()) byDay[day.day] = day.count;
    }
    List counts;
    for (const std::string& key : window.keys) {
      auto it = byDay.find(key);
      // Days without rows are absent from the query's result and are filled with 0 here; days
      // outside the window are dropped.
      counts.emplace_back(it == byDay.end() ? int64_t{0} : it->second);
    }
    series[q.key] = std::move(counts);
  }
  if (failed) return std::unexpected(*failed);
  return series;
}

}  // namespace vt::admin
