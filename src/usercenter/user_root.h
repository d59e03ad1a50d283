#pragma once
// GET /user: the user centre's entry, which opens the member's item list.
#include "platform/http/handler.h"

namespace vt::usercenter {

// Signed in: to /user/items; otherwise to the sign-in page, returning there. Any other path
// than /user itself gets the not-found page.
void HandleUserRoot(http::Request& req, http::Response& res);

}  // namespace vt::usercenter
