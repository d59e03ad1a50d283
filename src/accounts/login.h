#pragma once
// The local sign-in page and form (GET and POST /login).
#include "platform/http/handler.h"

namespace vt::accounts {

void HandleLogin(http::Request& req, http::Response& res);

}  // namespace vt::accounts
