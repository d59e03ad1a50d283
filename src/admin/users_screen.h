#pragma once
// The back-office user administration: the searchable list with enable and disable, and the
// JSON detail, update and delete operations. Administrator accounts are shown, never changed.
#include <string>

#include "core/session/session_user.h"
#include "platform/base/value.h"
#include "platform/http/request.h"
#include "platform/http/response.h"
#include "stores/users/user_administration.h"

namespace vt::admin {

void adminUsers(http::Response& res, const http::Request& req, const core::SessionUser& admin);
void adminUserDetailAPI(http::Response& res, const http::Request& req, const core::SessionUser& admin);
void adminUserUpdateAPI(http::Response& res, const http::Request& req, const core::SessionUser& admin);
void adminUserDeleteAPI(http::Response& res, const http::Request& req, const core::SessionUser& admin);

// The detail object of an account row; region labels in the locale given.
Map adminUserFormatDetail(const stores::AdminUserEntry& user, int64_t refsCount, int64_t viewerID,
                          std::string_view locale);

}  // namespace vt::admin
