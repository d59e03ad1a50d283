#pragma once
// Sliding-window limits on how often one requester may create rows: a minimum gap since the
// last row, a cap per hour and a cap per day.
#include <cstdint>
#include <string>
#include <string_view>

#include "db/sql_runner.h"

namespace vt {

struct RateRule {
  int64_t intervalSeconds = 0;  // any row at or after now - interval refuses ("interval")
  int64_t hourlyMax = 0;        // this many since now - 3600 refuse ("hourly")
  int64_t dailyMax = 0;         // this many since now - 86400 refuse ("daily")
};

// The first rule that applies, as "interval", "hourly" or "daily"; empty when none does or the
// count fails. table and column are fixed names from the code, never from input; column must
// lead an index with created_at.
std::string rateLimitReason(SqlRunner& db, std::string_view table, std::string_view column, const Value& key,
                            int64_t now, const RateRule& rule);

}  // namespace vt
