/*
 * Serves the dashboard, the statistics page and the two JSON replies behind the back office's
 * charts and badges. The dashboard puts its counters into the page itself, while the statistics
 * page is rendered without figures and its series come from a separate data request. The handlers
 * only read, and keep no state between requests.
 */
#include "admin/monitoring_screens.h"

#include <ctime>

#include "admin/admin_reply.h"
#include "admin/site_counters.h"
#include "admin/site_stats.h"
#include "core/i18n/translate.h"
#include "core/view/page_data.h"
#include "core/view/render.h"
#include "core/web/json_reply.h"
#include "db/database.h"
#include "services/admin/day_bounds.h"

namespace vt::admin {

using namespace vt::services;
using namespace vt::core;

namespace {

struct DashboardView {
  Map counters;  // as the counters service gives them
  std::string today;
};

Map dashboardData(const DashboardView& view) {
  return Map{{"Stats", view.counters}, {"TodayISO", view.today}, {"BreadcrumbCN", std::string()}};
}

}  // namespace

void adminDashboard(http::Request& req, http::Response& res, const MemberContext& ctx) {
  // The counters are given the start of today as a Unix time; the template gets the date as text.
  const DashboardView view{.counters = adminDashboardCounters(ctx.db(), todayStartUnix()),
                           .today = localDateText(std::time(nullptr))};
  renderHTML(req, res, "admin/dashboard.html",
             baseTemplateData(req, T("admin.dashboard.title"), "admin",
                              adminScreenData(req, "dashboard", dashboardData(view))));
}

// Needs neither the database nor the member, so the page renders even when the series cannot be
// read.
void adminStats(http::Request& req, http::Response& res, const MemberContext&) {
  Map data = adminScreenData(req, "stats", {{"BreadcrumbCN", std::string()}});
  renderHTML(req, res, "admin/stats.html", baseTemplateData(req, T("admin.stats.title"), "admin", std::move(data)));
}

void adminStatsData(http::Request& req, http::Response& res, const MemberContext& ctx) {
  const int days = parseAdminStatsDays(req.query().get("days"));
  AdminStatsWindow window = adminStatsDayWindow(days, todayStartUnix());
  // A window without keys has no days to query, so it is answered as "range" before the database
  // is touched. A failed query answers "query", which lets the caller tell the two apart.
  if (window.keys.empty()) return jsonPayload(res, false, {{"error", std::string("range")}});
  auto series = adminStatsSeries(ctx.db(), window);
  if (!series) return jsonPayload(res, false, {{"error", std::string("query")}});
  // Labels and series come from the same window, and the reply repeats the parsed day count, not
  // the text that was asked for.
  List labels(window.labels.begin(), window.labels.end());
  jsonPayload(res, true, {{"days", int64_t{days}}, {"labels", std::move(labels)}, {"series", std::move(*series)}});
}

void HandleAPIAdminNotifySummary(http::Request&, http::Response& res, const MemberContext& ctx) {
  jsonPayload(res, true, adminNotifySummaryCounts(ctx.db()));
}

}  // namespace vt::admin
