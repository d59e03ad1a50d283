#pragma once
// The back-office home page, the statistics screen with its data route, and the notification
// summary that back-office pages poll for their badges.
#include "core/route/route_context.h"
#include "platform/http/request.h"
#include "platform/http/response.h"

namespace vt::admin {

void adminDashboard(http::Request& req, http::Response& res, const core::MemberContext& ctx);
void adminStats(http::Request& req, http::Response& res, const core::MemberContext& ctx);
void adminStatsData(http::Request& req, http::Response& res, const core::MemberContext& ctx);

// GET /api/admin/notify/summary (administrators): the badges' counts.
void HandleAPIAdminNotifySummary(http::Request& req, http::Response& res, const core::MemberContext& ctx);

}  // namespace vt::admin
