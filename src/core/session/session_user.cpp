#include "core/session/session_user.h"

#include <ctime>

#include "db/convert.h"
#include "db/database.h"
#include "core/session/auth_cookies.h"
#include "core/session/login_token.h"
#include "platform/base/utf8.h"

namespace vt {

namespace {

constexpr std::string_view kSessionRowSQL =
    "SELECT u.id, u.username, u.nickname, u.email, u.role, u.group_id, u.login_token, u.token_expire_at, "
    "u.status, g.slug AS group_slug, g.categories_scope_mode AS categories_scope_mode "
    "FROM vt_users u LEFT JOIN vt_groups g ON g.id = u.group_id AND g.status = 1 "
    "WHERE u.id = ? AND u.username = ?";

SessionUser userFromRow(const Row& row) {
  SessionUser u;
  u.ID = toInt64(row.at("id"));
  u.Username = toString(row.at("username"));
  u.Nickname = utf8::trimmedCopy(toString(row.at("nickname")));
  u.Email = toString(row.at("email"));
  u.Role = toInt64(row.at("role"));
  u.GroupID = toInt64(row.at("group_id"));
  u.GroupSlug = toString(row.at("group_slug"));
  const Value& scope = row.at("categories_scope_mode");
  u.CategoriesScopeMode = scope.isNull() ? 1 : toInt64(scope);
  return u;
}

}  // namespace

std::optional<SessionUser> GetSessionUser(const http::Request& req) {
  std::optional<std::string> token = req.cookie(kTokenCookie);
  std::optional<std::string> uid = req.cookie(kUserIDCookie);
  std::optional<std::string> uname = req.cookie(kUsernameCookie);
  if (!token || token->empty() || !uid || uid->empty() || !uname || uname->empty()) return std::nullopt;
  const int64_t userID = parseInt64Clamped(*uid);
  if (userID <= 0) return std::nullopt;
  std::shared_ptr<Database> db = GetDB();
  if (!db) return std::nullopt;

  auto found = db->GetRowPrepared(kSessionRowSQL, {userID, *uname});
  if (!found || !*found) return std::nullopt;
  const Row& row = **found;
  if (toInt64(row.at("status")) != 1) return std::nullopt;
  const std::string stored = toString(row.at("login_token"));
  const std::string digest = tokenDigest(*token);
  if (stored.empty() || !digestsEqual(stored, digest)) return std::nullopt;

  const int64_t expireAt = toInt64(row.at("token_expire_at"));
  if (expireAt > 0 && expireAt < static_cast<int64_t>(std::time(nullptr))) {
    // Matching the digest too keeps a login that raced this request from being wiped.
    (void)db->UpdatePrepared(
        "UPDATE vt_users SET login_token = NULL, token_expire_at = NULL WHERE id = ? AND login_token = ?",
        {userID, digest});
    return std::nullopt;
  }
  return userFromRow(row);
}

}  // namespace vt
