/*
 * Builds and runs the SQL for searching, reading, editing and deleting accounts in vt_users. A
 * search is turned once into a WHERE text with its arguments, and the count and the page query
 * both take it, so they agree on which accounts match. Each statement that writes vt_users carries
 * role <> 1, so an account with role 1 is left unchanged even if a caller has not checked the
 * role. Failures come back as errors, except in adminUserBusinessRefsCount, which returns -1.
 */
#include "admin/user_accounts_store.h"

#include "db/convert.h"
#include "db/transaction.h"
#include "platform/base/utf8.h"

namespace vt {

namespace {

// The columns need the aliases u and g in the query that uses them. A user whose group row does
// not exist gets an empty group_name, not NULL.
constexpr std::string_view kUserColumns =
    "u.id, u.username, u.email, u.nickname, u.role, u.status, u.group_id, u.reg_time, u.last_time, u.reg_ip, "
    "u.last_ip, COALESCE(g.name, '') AS group_name";

// Decides whether a search text is an id: "42" is, while "0", "-5", "4a" and an empty text are
// not.
bool isPositiveDecimal(std::string_view text) {
  if (text.empty()) return false;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
  }
  return parseInt64Clamped(text) >= 1;
}

}  // namespace

// The where text is joined into the SQL as it stands, so the typed text travels only in args. A
// positive number looks up that id alone and does not search names or addresses.
AdminUserSearch adminUserSearch(std::string_view q) {
  // An always-true condition lets the callers write WHERE in front of it without a special case.
  if (q.empty()) return {"1=1", {}};
  if (isPositiveDecimal(q)) return {"u.id = ?", {parseInt64Clamped(q)}};
  const std::string like = "%" + std::string(q) + "%";
  return {"(u.username LIKE ? OR COALESCE(u.email, '') LIKE ?)", {like, like}};
}

// This query has no join, so a search condition may name only columns of u.
Result<int64_t> countAdminUsers(SqlRunner& db, const AdminUserSearch& search) {
  auto n = db.GetOnePrepared("SELECT COUNT(*) FROM vt_users u WHERE " + search.where, search.args);
  if (!n) return std::unexpected(n.error());
  return toInt64(*n);
}

Result<std::vector<Row>> listAdminUsers(SqlRunner& db, const AdminUserSearch& search, int64_t page) {
  SqlArgs args = search.args;
  // The placeholders are positional: limit and offset have to follow the search's own arguments,
  // in this order.
  args.emplace_back(kAdminUsersPageSize);
  // Pages start at 1: page 1 skips nothing and page 3 skips two full pages. A page below 1 would
  // give a negative offset.
  args.emplace_back((page - 1) * kAdminUsersPageSize);
  return db.GetAllPrepared(std::string("SELECT ") + std::string(kUserColumns) +
                               " FROM vt_users u LEFT JOIN vt_groups g ON g.id = u.group_id WHERE " + search.where +
                               " ORDER BY u.id DESC LIMIT ? OFFSET ?",
                           args);
}

Result<std::optional<Row>> findAdminUser(SqlRunner& db, int64_t id) {
  return db.GetRowPrepared(std::string("SELECT ") + std::string(kUserColumns) +
                               " FROM vt_users u LEFT JOIN vt_groups g ON g.id = u.group_id WHERE u.id = ?",
                           {id});
}

// Adds up the user's rows in five tables with a single query. A result of -1 means the count
// failed, so a caller must not read it as "no records".
int64_t adminUserBusinessRefsCount(SqlRunner& db, int64_t userID) {
  auto n = db.GetOnePrepared(
      "SELECT (SELECT COUNT(*) FROM vt_items WHERE user_id = ?) + (SELECT COUNT(*) FROM vt_tickets WHERE user_id = ?) "
      "+ (SELECT COUNT(*) FROM vt_orders WHERE user_id = ?) + (SELECT COUNT(*) FROM vt_item_comments WHERE user_id = ?) "
      "+ (SELECT COUNT(*) FROM vt_item_favorites WHERE user_id = ?)",
      {userID, userID, userID, userID, userID});
  return n ? toInt64(*n) : -1;
}

Result<List> enabledGroupChoices(SqlRunner& db) {
  auto rows = db.GetAllPrepared("SELECT id, name FROM vt_groups WHERE status = 1 ORDER BY sort_order ASC, id ASC");
  if (!rows) return std::unexpected(rows.error());
  List out;
  for (const Row& row : *rows) {
    out.emplace_back(Map{{"id", toInt64(row.at("id"))}, {"name", utf8::trimmedCopy(toString(row.at("name")))}});
  }
  return out;
}

Result<bool> enabledGroupExists(SqlRunner& db, int64_t groupID) {
  auto n = db.GetOnePrepared("SELECT COUNT(*) FROM vt_groups WHERE id = ? AND status = 1", {groupID});
  if (!n) return std::unexpected(n.error());
  return toInt64(*n) > 0;
}

// Disabling also clears the login token and its expiry in the same statement; enabling leaves them
// alone. A call that matches no row still returns success.
Status setAdminUserStatus(SqlRunner& db, int64_t id, bool enabled, int64_t now) {
  auto r = enabled ? db.UpdatePrepared("UPDATE vt_users SET status = 1, updated_at = ? WHERE id = ? AND role <> 1",
                                       {now, id})
                   : db.UpdatePrepared("UPDATE vt_users SET status = 0, updated_at = ?, login_token = NULL, "
                                       "token_expire_at = NULL WHERE id = ? AND role <> 1",
                                       {now, id});
  if (!r) return std::unexpected(r.error());
  return {};
}

// Returns "username_taken", "email_taken" or an empty string when nothing clashes. The name is
// tested first, so it is the one reported if both clash. The edited account is left out by its id
// and may keep its own values.
Result<std::string> adminUserIdentityClash(SqlRunner& db, const AdminUserEdit& edit) {
  auto byName = db.GetOnePrepared("SELECT COUNT(*) FROM vt_users WHERE username = ? AND id <> ?",
                                  {edit.username, edit.id});
  if (!byName) return std::unexpected(byName.error());
  if (toInt64(*byName) > 0) return std::string("username_taken");
  if (edit.email.empty()) return std::string();
  // Stored addresses are trimmed and lower-cased on the way in, so the index serves the lookup.
  auto byEmail = db.GetOnePrepared("SELECT COUNT(*) FROM vt_users WHERE email = ? AND id <> ?", {edit.email, edit.id});
  if (!byEmail) return std::unexpected(byEmail.error());
  return toInt64(*byEmail) > 0 ? std::string("email_taken") : std::string();
}

Status updateAdminUser(SqlRunner& db, const AdminUserEdit& edit, int64_t now) {
  // An empty address is written as NULL, which is why the search wraps the column in COALESCE.
  Value email = edit.email.empty() ? Value() : Value(edit.email);
  auto r = db.UpdatePrepared(
      "UPDATE vt_users SET username = ?, email = ?, nickname = ?, group_id = ?, status = ?, updated_at = ? "
      "WHERE id = ? AND role <> 1",
      {edit.username, email, edit.nickname, edit.groupID, edit.status, now, edit.id});
  if (!r) return std::unexpected(r.error());
  if (edit.status == 0) {
    (void)db.UpdatePrepared("UPDATE vt_users SET login_token = NULL, token_expire_at = NULL WHERE id = ? AND role <> 1",
                            {edit.id});
  }
  return {};
}

Result<int64_t> deleteAdminUser(Database& db, int64_t id) {
  int64_t deleted = 0;
  Status done = withTransaction(db, [&](Transaction& tx) -> Status {
    auto user = tx.DeletePrepared("DELETE FROM vt_users WHERE id = ? AND role <> 1", {id});
    if (!user) return std::unexpected(user.error());
    deleted = *user;
    // With no user row removed, the linked sign-in identities must stay, so the body stops before
    // deleting them and the caller gets 0.
    if (deleted == 0) return {};
    auto identities = tx.DeletePrepared("DELETE FROM vt_oauth_identities WHERE user_id = ?", {id});
    if (!identities) return std::unexpected(identities.error());
    return {};
  });
  if (!done) return std::unexpected(done.error());
  return deleted;
}

}  // namespace vt
