#pragma once
// The local registration page and form (GET and POST /register).
#include "core/route/route_context.h"
#include "platform/http/handler.h"

namespace vt::accounts {

void HandleRegisterPage(http::Request& req, http::Response& res, const core::RouteContext& ctx);
void HandleRegisterPost(http::Request& req, http::Response& res, const core::RouteContext& ctx);

}  // namespace vt::accounts
