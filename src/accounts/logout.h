#pragma once
// Signing out: a POST through the cross-site layer ends the session; a GET only shows the button
// that sends it, so another site's link or image cannot sign a member out.
#include "platform/http/handler.h"

namespace vt::accounts {

// Ends the server session and the cookies, then goes home or through the provider's logout.
void logout(http::Response& res, const http::Request& req);
// The route: POST signs out; GET shows the confirmation page to a signed-in member and sends a
// visitor home; any other method (HEAD included) gets 405 "method".
void handleLogoutRoute(http::Request& req, http::Response& res);

}  // namespace vt::accounts
