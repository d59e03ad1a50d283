#pragma once
// Daily series of the statistics screen: one count per local calendar day of a 7- or 30-day
// window ending today.
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "db/sql_runner.h"
#include "platform/base/value.h"

namespace vt::admin {

// 7 or 30: a value above 30 gives 30; anything else but exactly 30 gives 7.
int parseAdminStatsDays(std::string_view text);

struct AdminStatsWindow {
  std::vector<std::string> keys;    // YYYY-MM-DD, oldest first
  std::vector<std::string> labels;  // MM-DD
  int64_t start = 0;                // first second, local time
  int64_t end = 0;                  // last second (today 23:59:59)
};
// The days ending with the day of todayStart (local midnight), which is taken as today.
AdminStatsWindow adminStatsDayWindow(int days, int64_t todayStart);

// The six series (comments, likes, dislikes, favorites, software, downloads), each as long as
// the window; an error when any of the queries failed.
Result<Map> adminStatsSeries(db::SqlRunner& db, const AdminStatsWindow& window);

}  // namespace vt::admin
