#pragma once
// GET /user: the user centre's entry, which opens the member's item list.
#include "core/route/route_context.h"
#include "platform/http/handler.h"

namespace vt::usercenter {

// To /user/items (the route sends visitors to the sign-in page). Any other path than /user itself
// gets the not-found page.
void HandleUserRoot(http::Request& req, http::Response& res, const core::MemberContext& ctx);

}  // namespace vt::usercenter
