/*
 * Changes vt_users with one statement per function, binding values in placeholder order. Functions
 * returning a count let the caller see that no account matched; those going through writeStatus
 * report a Status, which carries no count.
 */
#include "stores/users/user_writes.h"

#include "stores/shared/write_status.h"

namespace vt::stores {

using namespace vt::db;

// Status is the literal 1, UserStatus::Active. A missing email is bound as NULL, which emailTaken
// skips. The address fills reg_ip and last_ip, and now fills the four time columns.
Result<int64_t> insertUser(SqlRunner& db, const NewUser& user) {
  return db.InsertPrepared(
      "INSERT INTO vt_users (group_id, username, email, nickname, password, role, status, reg_ip, last_ip, reg_time, "
      "last_time, created_at, updated_at) VALUES (?, ?, ?, ?, ?, ?, 1, ?, ?, ?, ?, ?, ?)",
      {user.groupID, user.username, user.email ? Value(*user.email) : Value(), user.nickname, user.passwordHash,
       static_cast<int64_t>(user.role), user.ip, user.ip, user.now, user.now, user.now, user.now});
}

// An account has one token slot: storing a digest replaces the previous one, which readTokenExpiry
// then no longer matches.
Result<int64_t> storeLoginToken(SqlRunner& db, int64_t id, std::string_view digest, int64_t expireAt, int64_t now) {
  return db.UpdatePrepared("UPDATE vt_users SET login_token = ?, token_expire_at = ?, updated_at = ? WHERE id = ?",
                           {Value(digest), expireAt, now, id});
}

Status clearLoginToken(SqlRunner& db, int64_t id) {
  return writeStatus(
      db.UpdatePrepared("UPDATE vt_users SET login_token = NULL, token_expire_at = NULL WHERE id = ?", {id}));
}

// The digest test is part of the UPDATE, leaving no gap between checking and clearing. If a newer
// login has replaced digest A with B, clearing A matches no row and B stays.
Status clearLoginTokenIfCurrent(SqlRunner& db, int64_t id, std::string_view digest) {
  return writeStatus(db.UpdatePrepared(
      "UPDATE vt_users SET login_token = NULL, token_expire_at = NULL WHERE id = ? AND login_token = ?",
      {id, Value(digest)}));
}

Status recordVisit(SqlRunner& db, int64_t id, std::string_view ip, int64_t now) {
  return writeStatus(db.UpdatePrepared("UPDATE vt_users SET last_time = ?, last_ip = ?, updated_at = ? WHERE id = ?",
                                       {now, Value(ip), now, id}));
}

Status updateNickname(SqlRunner& db, int64_t id, std::string_view nickname, int64_t now) {
  return writeStatus(
      db.UpdatePrepared("UPDATE vt_users SET nickname = ?, updated_at = ? WHERE id = ?", {Value(nickname), now, id}));
}

// Leaves profile_identity_changed_at alone, unlike updateIdentity, so this rename doesn't start
// the cool-down.
Status updateUsername(SqlRunner& db, int64_t id, std::string_view username, int64_t now) {
  return writeStatus(
      db.UpdatePrepared("UPDATE vt_users SET username = ?, updated_at = ? WHERE id = ?", {Value(username), now, id}));
}

Status updateIdentity(SqlRunner& db, int64_t id, std::string_view username, std::string_view email,
                      std::string_view nickname, int64_t now) {
  return writeStatus(db.UpdatePrepared(
      "UPDATE vt_users SET username = ?, email = ?, nickname = ?, profile_identity_changed_at = ?, updated_at = ? "
      "WHERE id = ?",
      {Value(username), Value(email), Value(nickname), now, now, id}));
}

// Hash and token change in one statement, so the old token can't outlive the old password. The
// status test inside it means an account disabled since the caller looked is left untouched, with
// a count of 0.
Result<int64_t> updateActivePassword(SqlRunner& db, int64_t id, std::string_view passwordHash,
                                     std::string_view tokenDigest, int64_t expireAt, int64_t now) {
  return db.UpdatePrepared(
      "UPDATE vt_users SET password = ?, login_token = ?, token_expire_at = ?, updated_at = ? WHERE id = ? AND status "
      "= 1",
      {Value(passwordHash), Value(tokenDigest), expireAt, now, id});
}

}  // namespace vt::stores
