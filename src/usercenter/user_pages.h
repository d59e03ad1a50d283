#pragma once
// What every page of the user centre shares: the sign-in gate and the page frame.
#include <optional>
#include <string_view>

#include "core/session/session_user.h"
#include "platform/base/value.h"
#include "platform/http/handler.h"

namespace vt {

// The signed-in user; without one the visitor is sent to `loginTarget` (302) and none is
// returned.
std::optional<SessionUser> userOrLoginRedirect(const http::Request& req, http::Response& res,
                                               std::string_view loginTarget);

// Renders a user-centre template (page id "user") titled with the translation of titleKey.
void renderUserCenterPage(http::Response& res, const http::Request& req, std::string_view templateName,
                          std::string_view titleKey, Map data);

}  // namespace vt
