#pragma once
// The back-office action-log viewer: one day of the log at a time, newest record first, 40 a
// page, with a free-text search; the page's script gets the same data as JSON.
#include "core/route/route_context.h"
#include "platform/http/request.h"
#include "platform/http/response.h"

namespace vt::admin {

inline constexpr int kAdminLogViewerPageSize = 40;

void adminLogs(http::Request& req, http::Response& res, const core::MemberContext& ctx);

}  // namespace vt::admin
