#pragma once
// The gate of every back-office page and JSON endpoint: only a signed-in administrator passes.
#include <functional>
#include <optional>

#include "core/session/session_user.h"
#include "platform/http/request.h"
#include "platform/http/response.h"

namespace vt::services {

// An AJAX request: X-Requested-With "XMLHttpRequest" (any case) or the form value _ajax "1".
bool adminIsAjax(const http::Request& req);

// Both guards take the signed-in user and the configuration from the request's context; a
// request without one is the logged 500 of requireRequestContext.
// For back-office pages. Without a user: 401 JSON for AJAX, else a redirect to the login page
// that comes back here; a non-administrator gets 403. On refusal the reply is written and none
// is returned.
std::optional<core::SessionUser> requireAdmin(http::Response& res, const http::Request& req);

// For back-office JSON endpoints: 401 or 403 as an error reply, never a redirect.
std::optional<core::SessionUser> requireAdminJSON(http::Response& res, const http::Request& req);

// The back-office login-alert cookies are set by the users/monitoring area; it registers itself
// here so that every administrator requireAdmin lets through passes by it.
using AdminSecurityNotifyHook = std::function<void(http::Response&, const http::Request&, const core::SessionUser&)>;
void SetAdminSecurityNotifyHook(AdminSecurityNotifyHook hook);

}  // namespace vt::services
