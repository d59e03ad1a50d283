#pragma once
// GET /user/items: the member's own items in every status, filtered by type and status, 10 a page.
#include "core/route/route_context.h"
#include "platform/http/handler.h"

namespace vt::usercenter {

void HandleUserItems(http::Request& req, http::Response& res, const core::MemberContext& ctx);

}  // namespace vt::usercenter
