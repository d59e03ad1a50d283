#pragma once
// Reports of published items by signed-in users, kept for the administrators.
#include <cstddef>

#include "core/route/route_context.h"
#include "platform/http/handler.h"

namespace vt::catalogue {

// The largest body a report route takes (declared on the route).
inline constexpr size_t kReportBodyMaxBytes = 6144;
inline constexpr size_t kReportReasonMaxBytes = 255;
inline constexpr size_t kReportDetailMaxBytes = 1000;

// POST /api/soft/{ref}/report and /api/item/{id}/report
void HandleAPISoftItemReport(http::Request& req, http::Response& res, const core::MemberContext& ctx);
void HandleAPIItemReport(http::Request& req, http::Response& res, const core::MemberContext& ctx);

}  // namespace vt::catalogue
