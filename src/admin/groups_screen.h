#pragma once
// The back-office group administration: list, create, update and delete user groups. A new
// group copies the permissions of the members' group (2); group 1 is never deleted.
#include <string>
#include <string_view>

#include "core/session/session_user.h"
#include "platform/http/request.h"
#include "platform/http/response.h"

namespace vt::admin {

void adminGroups(http::Response& res, const http::Request& req, const core::SessionUser& admin);

// Trimmed and lower-cased.
std::string normalizeGroupSlug(std::string_view slug);

}  // namespace vt::admin
