#pragma once
// Recognising the signed-in user from the login cookies. No session state lives in the
// process: every request asks the database, once, through its request context.
#include <cstdint>
#include <optional>
#include <string>

#include "db/sql_runner.h"
#include "platform/http/request.h"
#include "stores/users/user_record.h"

namespace vt::core {

struct SessionUser {
  int64_t ID = 0;
  std::string Username;
  std::string Nickname;  // trimmed; empty when none
  std::string Email;
  stores::UserRole Role = stores::UserRole::Member;
  int64_t GroupID = 0;
  std::string GroupSlug;            // empty when the user has no enabled group
  int64_t CategoriesScopeMode = 1;  // 1 when the user has no enabled group

  bool isAdmin() const { return Role == stores::UserRole::Administrator; }
  bool operator==(const SessionUser&) const = default;
};

// The login cookies of a request, as sent.
struct SessionCookies {
  std::optional<std::string> userID;
  std::optional<std::string> username;
  std::optional<std::string> token;
};
SessionCookies sessionCookies(const http::Request& req);

// The user whose vt_uid, vt_uname and vt_token cookies match an active account and its live
// token; none otherwise (a failed lookup is logged). One query (a second one clears an expired
// token).
std::optional<SessionUser> lookupSessionUser(db::SqlRunner& db, const SessionCookies& cookies);

// The request's user: the one its request context resolved once; none for a request without a
// context (the install mode).
std::optional<SessionUser> GetSessionUser(const http::Request& req);

}  // namespace vt::core
