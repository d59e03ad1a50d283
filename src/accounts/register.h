#pragma once
// The local registration page and form (GET and POST /register).
#include "platform/http/handler.h"

namespace vt::accounts {

void HandleRegister(http::Request& req, http::Response& res);

}  // namespace vt::accounts
