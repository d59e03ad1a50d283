#include "helpdesk/rate_window.h"

namespace vt::helpdesk {

std::string rateLimitReason(const stores::RecentRowCounts& recent, const RateRule& rule) {
  if (recent.withinInterval > 0) return "interval";
  if (recent.withinHour >= rule.hourlyMax) return "hourly";
  if (recent.withinDay >= rule.dailyMax) return "daily";
  return "";
}

}  // namespace vt::helpdesk
