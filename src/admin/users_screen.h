#pragma once
// The back-office user administration: the searchable list with enable and disable, and the
// JSON detail, update and delete operations. Administrator accounts are shown, never changed.
#include <string>

#include "core/route/route_context.h"
#include "platform/base/value.h"
#include "platform/http/request.h"
#include "platform/http/response.h"
#include "stores/users/user_administration.h"

namespace vt::admin {

// The list; its form posts enable and disable to adminUserStatus.
void adminUsers(http::Request& req, http::Response& res, const core::MemberContext& ctx);
void adminUserStatus(http::Request& req, http::Response& res, const core::MemberContext& ctx);
void adminUserDetailAPI(http::Request& req, http::Response& res, const core::MemberContext& ctx);
void adminUserUpdateAPI(http::Request& req, http::Response& res, const core::MemberContext& ctx);
void adminUserDeleteAPI(http::Request& req, http::Response& res, const core::MemberContext& ctx);

// The detail object of an account row; region labels in the locale given.
Map adminUserFormatDetail(const stores::AdminUserEntry& user, int64_t refsCount, int64_t viewerID,
                          std::string_view locale);

}  // namespace vt::admin
