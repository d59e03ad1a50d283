/*
 * Tests the interval, the hour and the day in that order and returns at the first refusal, with
 * the seconds until the row it is measured from leaves the window.
 */
#include "helpdesk/rate_window.h"

#include <algorithm>

namespace vt::helpdesk {

RateRefusal rateLimitRefusal(const stores::RecentRowCounts& recent, const RateRule& rule, int64_t now) {
  const auto refused = [now](std::string reason, int64_t freedAt) {
    // Never below 1: a newest row at 970 with an interval of 30 gives 0 when now is 1000, though
    // that row still refuses.
    return RateRefusal{std::move(reason), std::max<int64_t>(freedAt - now, 1)};
  };
  if (recent.withinInterval > 0) return refused("interval", recent.newest + rule.intervalSeconds);
  if (recent.withinHour >= rule.hourlyMax) return refused("hourly", recent.oldestWithinHour + 3600);
  if (recent.withinDay >= rule.dailyMax) return refused("daily", recent.oldestWithinDay + 86400);
  return {};
}

}  // namespace vt::helpdesk
