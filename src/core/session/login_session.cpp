/*
 * Keeps the login token's two halves in step: the database holds its digest and expiry, the
 * browser the token itself. A login stores the digest before it writes any cookie, and a rename
 * reuses the browser's token instead of making a new one. Times are Unix seconds.
 */
#include "core/session/login_session.h"

#include <algorithm>
#include <ctime>
#include <string>

#include "core/session/auth_cookies.h"
#include "core/session/login_token.h"
#include "core/web/client_address.h"
#include "core/web/request_helpers.h"
#include "platform/base/format.h"
#include "platform/base/log.h"
#include "platform/base/unix_time.h"
#include "stores/users/user_reads.h"
#include "stores/users/user_writes.h"

namespace vt::core {

using namespace db;

namespace {

Status storeToken(SqlRunner& db, int64_t userID, const std::string& digest, int64_t expireAt, int64_t now) {
  auto changed = stores::storeLoginToken(db, userID, digest, expireAt, now);
  if (!changed) return std::unexpected(changed.error());
  // An update that touched no row means the user is gone; without this test the browser would get
  // a token that matches nothing.
  if (*changed == 0) return fail(strf("no user with id %lld", static_cast<long long>(userID)));
  return {};
}

}  // namespace

Status performLoginSession(const http::Request& req, http::Response& res, SqlRunner& db, const Config* config,
                           int64_t userID, std::string_view username, bool remember) {
  const int64_t now = unixNow();

  const std::string ip = getClientIP(req);
  // The visit record is informative only; the login must not depend on it.
  if (auto visit = stores::recordVisit(db, userID, ip, now); !visit) {
    logf("[login] visit record failed: %s", visit.error().message.c_str());
  }

  // The same lifetime sets the stored expiry and the cookies' age, so both run out together.
  const int64_t lifetime = remember ? kRememberedLifetime : kSessionLifetime;
  Result<std::string> token = generateToken();
  // A failed token generation passes through as the status, so the one check below covers both
  // failures, and token is read further down only when it holds a value.
  Status stored =
      token ? storeToken(db, userID, tokenDigest(*token), now + lifetime, now) : Status(std::unexpected(token.error()));
  if (!stored) {
    logf("[login] token update failed: %s", stored.error().message.c_str());
    return stored;
  }

  setAuthCookies(req, res, userID, username, *token, lifetime);
  if (config && config->app.debug) {
    logf("[login] user=%.*s id=%lld", static_cast<int>(username.size()), username.data(),
         static_cast<long long>(userID));
  }
  return {};
}

Status clearServerSession(SqlRunner& db, int64_t userID) { return stores::clearLoginToken(db, userID); }

// An expiry 3600 seconds ahead gives 3600; one 40 days ahead is cut to 2592000; 0 or a past time
// gives 86400.
int64_t remainingLoginLifetime(int64_t expireAt) {
  if (expireAt <= 0) return kSessionLifetime;
  const int64_t left = expireAt - unixNow();
  return left > 0 ? std::min(left, kRememberedLifetime) : kSessionLifetime;
}

void syncAuthUsernameCookie(const http::Request& req, http::Response& res, SqlRunner& db, int64_t userID,
                            std::string_view username) {
  std::optional<std::string> token = req.cookie(kTokenCookie);
  if (!token || token->empty()) return;
  auto expireAt = stores::readTokenExpiry(db, userID, tokenDigest(*token));
  if (!expireAt) logf("[login] token lookup failed: %s", expireAt.error().message.c_str());
  // The outer test is a failed read, the inner one a read that found no expiry for this user and
  // token.
  if (!expireAt || !*expireAt) return;

  setAuthCookies(req, res, userID, username, *token, remainingLoginLifetime(**expireAt));
}

}  // namespace vt::core
