#pragma once
// The local sign-in page and form (GET and POST /login).
#include "core/route/route_context.h"
#include "platform/http/handler.h"

namespace vt::accounts {

void HandleLoginPage(http::Request& req, http::Response& res, const core::RouteContext& ctx);
void HandleLoginPost(http::Request& req, http::Response& res, const core::RouteContext& ctx);

}  // namespace vt::accounts
