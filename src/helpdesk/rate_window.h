#pragma once
// Sliding-window limits on how often one requester may create rows: a minimum gap since the
// last row, a cap per hour and a cap per day.
#include <cstdint>
#include <string>

#include "stores/shared/recent_rows.h"

namespace vt::helpdesk {

struct RateRule {
  int64_t intervalSeconds = 0;  // any row at or after now - interval refuses ("interval")
  int64_t hourlyMax = 0;        // this many since now - 3600 refuse ("hourly")
  int64_t dailyMax = 0;         // this many since now - 86400 refuse ("daily")
};

// A creation the rules refuse: the first rule that applies to the requester's recent rows
// (counted with the rule's interval), as "interval", "hourly" or "daily" (empty when none does),
// and the seconds until that rule frees a place (for Retry-After).
struct RateRefusal {
  std::string reason;
  int64_t retryAfter = 0;
};
RateRefusal rateLimitRefusal(const stores::RecentRowCounts& recent, const RateRule& rule, int64_t now);

}  // namespace vt::helpdesk
