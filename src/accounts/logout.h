#pragma once
// Signing out: a POST through the cross-site layer ends the session; a GET only shows the button
// that sends it, so another site's link or image cannot sign a member out.
#include "core/route/route_context.h"
#include "platform/http/handler.h"

namespace vt::accounts {

// GET /logout: the confirmation page to a signed-in member; a visitor is sent home.
void HandleLogoutPage(http::Request& req, http::Response& res, const core::RouteContext& ctx);
// POST /logout: ends the server session and the cookies, then goes home or through the
// provider's logout.
void HandleLogoutPost(http::Request& req, http::Response& res, const core::RouteContext& ctx);

}  // namespace vt::accounts
