#pragma once
// The shape of a back-office screen as the group calls it, after admitting the administrator:
// the context's user is the administrator, and a detail screen reads its id segment as
// req.pathValue("id") (raw text; it converts it itself).
#include <functional>

#include "core/route/route_context.h"
#include "platform/http/request.h"
#include "platform/http/response.h"

namespace vt::admin {

using AdminRouteScreen = std::function<void(http::Request&, http::Response&, const core::MemberContext&)>;

}  // namespace vt::admin
