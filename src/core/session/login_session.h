#pragma once
// Starting, re-issuing and ending a login. Each user has at most one live token, so a new login
// signs the user out of every other browser.
#include <cstdint>
#include <string_view>

#include "core/config/config.h"
#include "db/sql_runner.h"
#include "platform/base/error.h"
#include "platform/http/request.h"
#include "platform/http/response.h"

namespace vt::core {

// Starts a login on db for a user whose credentials the caller has already accepted: records the
// visit, stores the digest of a fresh token (30 days when remembered, else one day) and writes
// the cookies. Fails, writing no cookie, when the token could not be stored; the caller must then
// not report a successful sign-in. The configuration (none: defaults) says whether forwarded addresses are trusted.
Status performLoginSession(const http::Request& req, http::Response& res, db::SqlRunner& db, const Config* config,
                           int64_t userID, std::string_view username, bool remember);

// Ends the user's login on the server (every browser).
[[nodiscard]] Status clearServerSession(db::SqlRunner& db, int64_t userID);

// Seconds left to a login token expiring at expireAt, at most 30 days; one day when no expiry is
// stored or it has passed.
int64_t remainingLoginLifetime(int64_t expireAt);

// After a rename: writes the cookies again with the current token and the new name, for the
// token's remaining lifetime. Does nothing when the request holds no live token of the user.
void syncAuthUsernameCookie(const http::Request& req, http::Response& res, db::SqlRunner& db, int64_t userID,
                            std::string_view username);

}  // namespace vt::core
