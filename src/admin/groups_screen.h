#pragma once
// The back-office group administration: list, create, update and delete user groups. A new
// group copies the permissions of the members' group (2); group 1 is never deleted.
#include <string>
#include <string_view>

#include "core/route/route_context.h"
#include "platform/http/request.h"
#include "platform/http/response.h"

namespace vt::admin {

// The list; its forms post create, update and delete to adminGroupActions.
void adminGroups(http::Request& req, http::Response& res, const core::MemberContext& ctx);
void adminGroupActions(http::Request& req, http::Response& res, const core::MemberContext& ctx);

// Trimmed and lower-cased.
std::string normalizeGroupSlug(std::string_view slug);

}  // namespace vt::admin
