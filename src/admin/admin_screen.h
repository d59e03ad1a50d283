#pragma once
// The shape of a back-office screen as the group calls it, after admitting the administrator:
// the context's user is the administrator, and a detail screen reads its id segment as
// req.pathValue("id") (raw text; it converts it itself).
#include <functional>
#include <string_view>

#include "core/route/route_context.h"
#include "core/session/session_user.h"
#include "platform/http/request.h"
#include "platform/http/response.h"

namespace vt::admin {

using AdminRouteScreen = std::function<void(http::Request&, http::Response&, const core::MemberContext&)>;

// Screens of the older shape, taking the administrator (and the id) as arguments; the group adapts
// them (adminScreen, adminDetailScreen) until they take their context.
using AdminScreen = std::function<void(http::Response&, const http::Request&, const core::SessionUser&)>;
using AdminDetailScreen =
    std::function<void(http::Response&, const http::Request&, const core::SessionUser&, std::string_view id)>;

}  // namespace vt::admin
