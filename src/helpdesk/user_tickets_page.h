#pragma once
// The member's ticket page /user/tickets: the list with filters and pages; opening, replying and
// closing run through the JSON endpoints from the page's script.
#include "core/route/route_context.h"
#include "platform/http/handler.h"

namespace vt::helpdesk {

void HandleUserTickets(http::Request& req, http::Response& res, const core::MemberContext& ctx);

}  // namespace vt::helpdesk
