#pragma once
// The back-office home page, the statistics screen with its data route, and the notification
// summary that back-office pages poll for their badges.
#include "core/route/route_context.h"
#include "core/session/session_user.h"
#include "platform/http/request.h"
#include "platform/http/response.h"

namespace vt::admin {

void adminDashboard(http::Response& res, const http::Request& req, const core::SessionUser& admin);
void adminStats(http::Response& res, const http::Request& req, const core::SessionUser& admin);
void adminStatsData(http::Response& res, const http::Request& req, const core::SessionUser& admin);

// GET /api/admin/notify/summary (administrators): the badges' counts.
void HandleAPIAdminNotifySummary(http::Request& req, http::Response& res, const core::MemberContext& ctx);

}  // namespace vt::admin
