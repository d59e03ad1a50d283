#pragma once
// GET and POST /user/security: the member's password change and the link to the identity
// provider.
#include "core/route/route_context.h"
#include "platform/http/handler.h"

namespace vt::accounts {

// POST changes the password and answers with a redirect carrying `pwd` (ok, db, old, short,
// mismatch, policy). A changed password also replaces the login token: every other browser
// is signed out at once and this one gets the new cookies.
void HandleUserSecurityPage(http::Request& req, http::Response& res, const core::MemberContext& ctx);
void HandleUserSecurityPost(http::Request& req, http::Response& res, const core::MemberContext& ctx);

}  // namespace vt::accounts
