#pragma once
// POST /api/source/inquiry: a visitor's or member's request to buy or commission source code,
// screened (trap field, plausibility, captcha for guests, per-member and per-IP limits), stored
// and announced to the administrator.
#include "core/route/route_context.h"
#include "platform/http/handler.h"

namespace vt::helpdesk {

void HandleAPISourceInquiry(http::Request& req, http::Response& res, const core::RouteContext& ctx);

}  // namespace vt::helpdesk
