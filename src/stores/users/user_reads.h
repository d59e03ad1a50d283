#pragma once
// Reads of accounts (vt_users).
#include <cstdint>
#include <optional>
#include <string_view>

#include "db/sql_runner.h"
#include "stores/users/user_record.h"

namespace vt::stores {

[[nodiscard]] Result<std::optional<UserRecord>> readUserByID(db::SqlRunner& db, int64_t id);
[[nodiscard]] Result<bool> userExists(db::SqlRunner& db, int64_t id);
// The account with this id and name, with its group when the group is enabled.
[[nodiscard]] Result<std::optional<SessionUserRecord>> readSessionUser(db::SqlRunner& db, int64_t id,
                                                                       std::string_view username);
// What the account with this id and name grants a session (none when no such account is left),
// by its primary key and nothing else; with namedID (another account an act names, 0: none), in
// the same read whether that account exists.
struct SessionAccessRead {
  std::optional<SessionAccess> access;
  bool namedExists = false;
};
[[nodiscard]] Result<SessionAccessRead> readSessionAccess(db::SqlRunner& db, int64_t id, std::string_view username,
                                                          int64_t namedID = 0);
// The active account whose name or address is nameOrEmail (the oldest when several match).
[[nodiscard]] Result<std::optional<UserRecord>> readActiveUserByLogin(db::SqlRunner& db, std::string_view nameOrEmail);
// The oldest active account whose trimmed, lower-cased address is email (pass it normalised).
[[nodiscard]] Result<std::optional<UserRecord>> readActiveUserByEmail(db::SqlRunner& db, std::string_view email);
// Whether another account than exceptID (0: any account) has the name, or the address compared
// trimmed and lower-cased (pass it normalised).
[[nodiscard]] Result<bool> usernameTaken(db::SqlRunner& db, std::string_view username, int64_t exceptID = 0);
[[nodiscard]] Result<bool> emailTaken(db::SqlRunner& db, std::string_view email, int64_t exceptID = 0);
// The expiry of the user's login token when its digest is tokenDigest (0 when none is stored);
// none when the user has another token or none.
[[nodiscard]] Result<std::optional<int64_t>> readTokenExpiry(db::SqlRunner& db, int64_t id,
                                                             std::string_view tokenDigest);

[[nodiscard]] Result<int64_t> countUsers(db::SqlRunner& db);
[[nodiscard]] Result<int64_t> countActiveUsers(db::SqlRunner& db);
// Accounts registered at from or later and before to (Unix seconds).
[[nodiscard]] Result<int64_t> countUsersRegisteredBetween(db::SqlRunner& db, int64_t from, int64_t to);

}  // namespace vt::stores
