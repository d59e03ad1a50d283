#pragma once
// The local registration page and form (GET and POST /register).
#include "core/route/route_context.h"
#include "platform/base/error.h"
#include "platform/http/handler.h"

namespace vt::accounts {

void HandleRegisterPage(http::Request& req, http::Response& res, const core::RouteContext& ctx);
void HandleRegisterPost(http::Request& req, http::Response& res, const core::RouteContext& ctx);
// A registration over its rate window: the form again with what was typed and the window's
// message, status 429.
void HandleRegisterOverWindow(http::Request& req, http::Response& res, const core::RouteContext& ctx,
                              const Error& refusal);

}  // namespace vt::accounts
