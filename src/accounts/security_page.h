#pragma once
// GET and POST /user/security: the member's password change and the link to the identity
// provider.
#include "platform/http/handler.h"

namespace vt::accounts {

// POST changes the password and answers with a redirect carrying `pwd` (ok, db, old, short,
// mismatch, policy). A changed password also replaces the login token: every other browser
// is signed out at once and this one gets the new cookies.
void HandleUserSecurity(http::Request& req, http::Response& res);

}  // namespace vt::accounts
