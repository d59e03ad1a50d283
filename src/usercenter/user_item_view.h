#pragma once
// GET /user/item/{ref}: the owner's view of one of their items in any status.
#include "core/route/route_context.h"
#include "platform/http/handler.h"

namespace vt::usercenter {

// Another member's item gets the same not-found page as a missing one; the legacy numeric
// address is redirected to the reference address with its query.
void HandleUserItemMine(http::Request& req, http::Response& res, const core::MemberContext& ctx);

}  // namespace vt::usercenter
