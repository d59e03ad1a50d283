#pragma once
// Signing out (GET /logout).
#include "platform/http/handler.h"

namespace vt::accounts {

// Ends the server session and the cookies, then goes home or through the provider's logout.
void logout(http::Response& res, const http::Request& req);
// The route: exactly GET signs out; any other method (HEAD included) gets 405 "method".
void handleLogoutRoute(http::Request& req, http::Response& res);

}  // namespace vt::accounts
