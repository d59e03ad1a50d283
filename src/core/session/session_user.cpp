#include "core/session/session_user.h"

#include <ctime>

#include "core/session/auth_cookies.h"
#include "core/session/login_token.h"
#include "core/session/named_account.h"
#include "core/session/request_context.h"
#include "db/convert.h"
#include "db/kept/kept_authorization.h"
#include "db/kept/kept_values.h"
#include "platform/base/hmac_sha256.h"
#include "platform/base/log.h"
#include "platform/base/utf8.h"
#include "stores/users/user_reads.h"
#include "stores/users/user_writes.h"

namespace vt::core {

using namespace db;

namespace {

SessionUser sessionUserOf(const stores::SessionUserRecord& record) {
  const stores::UserRecord& user = record.user;
  return SessionUser{.ID = user.id,
                     .Username = user.username,
                     .Nickname = utf8::trimmedCopy(user.nickname),
                     .Email = user.email,
                     .Role = user.role,
                     .GroupID = user.groupID,
                     .GroupSlug = record.groupSlug,
                     .CategoriesScopeMode = record.categoriesScopeMode.value_or(1)};
}

// What the served account row granted the session: compared, on confirmation, with what the
// database holds now (another token, status, role or group: it no longer grants the same). The
// group's row is not read again: its slug and category scope are renewed by the change log and the
// feed like a public page's reads, and the group's rights are confirmed each on its own.
stores::SessionAccess accessOf(const stores::UserRecord& user) {
  return {.status = user.status,
          .role = user.role,
          .groupID = user.groupID,
          .loginTokenDigest = user.loginTokenDigest,
          .tokenExpireAt = user.tokenExpireAt};
}

// The account rows behind the sessions in use, by user id and name: a signed-in page asks the
// database for none while no account, group or token changed (a sign-in, a sign-out, a role or
// group saved, all through the Users group). The token and its expiry are checked against the
// kept row on every request; a request confirms the row before it acts on it.
struct KeptSessionUsers {
  explicit KeptSessionUsers(KeptValues& kept)
      : reads(kept, KeptKind::SessionUsers, 4096, groupBit(ChangeGroup::Users),
              Error{"please_login", ErrorKind::Unauthorized}) {}
  KeptAuthorization<std::optional<stores::SessionUserRecord>> reads;
};

bool tokenExpired(const stores::UserRecord& user) {
  return user.tokenExpireAt > 0 && user.tokenExpireAt < static_cast<int64_t>(std::time(nullptr));
}

// Whether the account row signs in the session whose token has this digest: an active account
// holding that token (its expiry aside).
bool signsIn(const stores::UserRecord& user, const std::string& digest) {
  return user.active() && !user.loginTokenDigest.empty() && equalInConstantTime(user.loginTokenDigest, digest);
}

// The account row the session names; confirmed before the request acts only when it signs the
// session in (a stale cookie's row grants nothing, and costs its request no read).
Result<std::optional<stores::SessionUserRecord>> readSessionUserKept(SqlRunner& db, int64_t userID,
                                                                     const std::string& username,
                                                                     const std::string& digest) {
  KeptSessionUsers* kept = keptOf<KeptSessionUsers>(db);
  if (!kept) return stores::readSessionUser(db, userID, username);
  return kept->reads.get(
      db, std::to_string(userID) + '\n' + username,
      [userID, username](SqlRunner& reader) { return stores::readSessionUser(reader, userID, username); },
      [&digest](const std::optional<stores::SessionUserRecord>& row) {
        return row && signsIn(row->user, digest) && !tokenExpired(row->user);
      },
      [userID, username](SqlRunner& runner, const std::optional<stores::SessionUserRecord>& served) -> Result<bool> {
        NamedAccount* named = NamedAccount::current();
        auto now = stores::readSessionAccess(runner, userID, username, named ? named->id() : 0);
        if (!now) return std::unexpected(now.error());
        if (named) named->found(now->namedExists);
        return now->access && served && *now->access == accessOf(served->user);
      });
}

}  // namespace

SessionCookies sessionCookies(const http::Request& req) {
  return {req.cookie(kUserIDCookie), req.cookie(kUsernameCookie), req.cookie(kTokenCookie)};
}

std::optional<SessionUser> GetSessionUser(const http::Request& req) {
  // structure-allow(context-read-back): answers also for a request without a context (the install mode)
  const RequestContext* context = requestContext(req);
  return context ? context->user() : std::nullopt;
}

std::optional<SessionUser> lookupSessionUser(SqlRunner& db, const SessionCookies& cookies) {
  const auto& [uid, uname, token] = cookies;
  if (!token || token->empty() || !uid || uid->empty() || !uname || uname->empty()) return std::nullopt;
  const int64_t userID = parseInt64Clamped(*uid);
  if (userID <= 0) return std::nullopt;

  const std::string digest = tokenDigest(*token);
  auto found = readSessionUserKept(db, userID, *uname, digest);
  if (!logIfFailed(found, "[session] user lookup") || !*found || !signsIn((*found)->user, digest)) return std::nullopt;
  if (tokenExpired((*found)->user)) {
    // Matching the digest too keeps a login that raced this request from being wiped.
    logIfFailed(stores::clearLoginTokenIfCurrent(db, userID, digest), "[session] clearing an expired token");
    return std::nullopt;
  }
  return sessionUserOf(**found);
}

}  // namespace vt::core
