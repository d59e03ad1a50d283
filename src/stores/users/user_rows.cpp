/*
 * Builds a UserRecord from a row selected with kUserColumns; lookup is by column name, so a query
 * may append columns.
 */
#include "stores/users/user_rows.h"

#include "db/convert.h"

namespace vt::stores {

using namespace vt::db;

UserRecord userFromRow(const Row& row) {
  UserRecord u;
  u.id = toInt64(row.at("id"));
  u.groupID = toInt64(row.at("group_id"));
  u.username = toString(row.at("username"));
  u.email = toString(row.at("email"));
  u.nickname = toString(row.at("nickname"));
  u.passwordHash = toString(row.at("password"));
  // A code outside the enum keeps its number through the cast, so administrator() and active() are
  // both false for it.
  u.role = static_cast<UserRole>(toInt64(row.at("role")));
  u.status = static_cast<UserStatus>(toInt64(row.at("status")));
  u.loginTokenDigest = toString(row.at("login_token"));
  u.tokenExpireAt = toInt64(row.at("token_expire_at"));
  u.identityChangedAt = toInt64(row.at("profile_identity_changed_at"));
  u.createdAt = toInt64(row.at("created_at"));
  return u;
}

}  // namespace vt::stores
