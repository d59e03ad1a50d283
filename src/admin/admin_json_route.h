#pragma once
// The start of the back office's JSON routes registered outside the route group (the update
// package and IP-database routes): the administrator guard, then the route's one method. A HEAD,
// which the router lets through on GET routes, is refused here with 405.
#include <string_view>

#include "platform/http/request.h"
#include "platform/http/response.h"

namespace vt::admin {

// False after answering (the guard's refusal, or 405 "Method Not Allowed").
bool adminJSONRoute(const http::Request& req, http::Response& res, std::string_view method);

}  // namespace vt::admin
