#pragma once
// The shape of a back-office screen as the gateway calls it, after admitting the administrator.
#include <functional>
#include <string_view>

#include "core/session/session_user.h"
#include "platform/http/request.h"
#include "platform/http/response.h"

namespace vt::admin {

using AdminScreen = std::function<void(http::Response&, const http::Request&, const core::SessionUser&)>;
// Detail screens also take the id segment of the path as raw text; they convert it themselves.
using AdminDetailScreen =
    std::function<void(http::Response&, const http::Request&, const core::SessionUser&, std::string_view id)>;

}  // namespace vt::admin
