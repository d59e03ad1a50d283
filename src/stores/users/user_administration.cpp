/*
 * Serves account administration: searching, paging, reading, editing, disabling and deleting
 * accounts. A search text becomes one condition with its arguments, which the count and the page
 * list share so that their totals agree. Edits are checked for a taken name or address by a
 * separate call before the update. The writes to vt_users skip administrators in their WHERE
 * clause, so such an id simply matches no row.
 */
#include "stores/users/user_administration.h"

#include "db/convert.h"
#include "stores/shared/row_count.h"
#include "stores/shared/row_fields.h"
#include "stores/shared/write_status.h"
#include "stores/users/oauth_identities.h"

namespace vt::stores {

using namespace vt::db;

namespace {

// Needs vt_users as u and vt_groups as g in the query. The group is left-joined, so COALESCE turns
// a missing group's name into an empty text.
constexpr std::string_view kAdminUserColumns =
    "u.id, u.username, u.email, u.nickname, u.role, u.status, u.group_id, u.reg_time, u.last_time, u.reg_ip, "
    "u.last_ip, COALESCE(g.name, '') AS group_name";

// Fields are read by column name, so a column renamed or dropped in kAdminUserColumns must change
// here too.
AdminUserEntry adminUserFromRow(const Row& row) {
  return AdminUserEntry{.id = intField(row, "id"),
                        .username = textField(row, "username"),
                        .email = textField(row, "email"),
                        .nickname = textField(row, "nickname"),
                        .role = static_cast<UserRole>(intField(row, "role")),
                        .status = intField(row, "status"),
                        .groupID = intField(row, "group_id"),
                        .groupName = textField(row, "group_name"),
                        .regIP = textField(row, "reg_ip"),
                        .lastIP = textField(row, "last_ip"),
                        .regTime = intField(row, "reg_time"),
                        .lastTime = intField(row, "last_time")};
}

// Digits only, so "-5" and " 5" fail in the loop; "000" passes the loop but parses to 0 and fails
// the last test, while "007" counts as 7.
bool isPositiveDecimal(std::string_view text) {
  if (text.empty()) return false;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
  }
  return parseInt64Clamped(text) >= 1;
}

}  // namespace

// Typed text travels only in args, and each condition has as many placeholders as arguments: none
// for an empty text, one for "42" (u.id = 42), two for "ann" ("%ann%" for name and e-mail). A
// username made of digits is therefore not found by typing it.
AdminUserSearch adminUserSearch(std::string_view q) {
  if (q.empty()) return {"1=1", {}};
  if (isPositiveDecimal(q)) return {"u.id = ?", {parseInt64Clamped(q)}};
  const std::string like = "%" + std::string(q) + "%";
  return {"(u.username LIKE ? OR COALESCE(u.email, '') LIKE ?)", {like, like}};
}

// The condition names only the alias u, so counting needs no group join; a condition on g would
// break this query.
Result<int64_t> countAdminUsers(SqlRunner& db, const AdminUserSearch& search) {
  return countRows(db, "SELECT COUNT(*) FROM vt_users u WHERE " + search.where, search.args);
}

Result<std::vector<AdminUserEntry>> listAdminUsers(SqlRunner& db, const AdminUserSearch& search, int64_t page) {
  SqlArgs args = search.args;
  // Limit and offset go after the search arguments because their placeholders come last in the
  // statement.
  args.emplace_back(kAdminUsersPageSize);
  // Pages start at 1: page 3 skips (3 - 1) * 30 = 60 rows. A page below 1 would give a negative
  // offset, so callers must rule it out.
  args.emplace_back((page - 1) * kAdminUsersPageSize);
  auto rows = db.GetAllPrepared(std::string("SELECT ") + std::string(kAdminUserColumns) +
                                    " FROM vt_users u LEFT JOIN vt_groups g ON g.id = u.group_id WHERE " +
                                    search.where + " ORDER BY u.id DESC LIMIT ? OFFSET ?",
                                args);
  if (!rows) return std::unexpected(rows.error());
  std::vector<AdminUserEntry> out;
  out.reserve(rows->size());
  for (const Row& row : *rows) out.push_back(adminUserFromRow(row));
  return out;
}

Result<std::optional<AdminUserEntry>> findAdminUser(SqlRunner& db, int64_t id) {
  auto row = db.GetRowPrepared(std::string("SELECT ") + std::string(kAdminUserColumns) +
                                   " FROM vt_users u LEFT JOIN vt_groups g ON g.id = u.group_id WHERE u.id = ?",
                               {id});
  if (!row) return std::unexpected(row.error());
  if (!*row) return std::nullopt;
  return adminUserFromRow(**row);
}

// Adds the five counts in one query, so two items and one order give 3. deleteAdminUser does not
// consult it; a caller that wants to spare accounts in use must ask first.
Result<int64_t> adminUserBusinessRefsCount(SqlRunner& db, int64_t userID) {
  return countRows(
      db,
      "SELECT (SELECT COUNT(*) FROM vt_items WHERE user_id = ?) + (SELECT COUNT(*) FROM vt_tickets WHERE user_id = ?) "
      "+ (SELECT COUNT(*) FROM vt_orders WHERE user_id = ?) + (SELECT COUNT(*) FROM vt_item_comments WHERE user_id = "
      "?) "
      "+ (SELECT COUNT(*) FROM vt_item_favorites WHERE user_id = ?)",
      {userID, userID, userID, userID, userID});
}

// Enabling leaves the token columns alone, while disabling empties them in the same update as the
// status, so no moment exists between the two.
Status setAdminUserStatus(SqlRunner& db, int64_t id, bool enabled, int64_t now) {
  auto r = enabled ? db.UpdatePrepared("UPDATE vt_users SET status = 1, updated_at = ? WHERE id = ? AND role <> 1",
                                       {now, id})
                   : db.UpdatePrepared(
                         "UPDATE vt_users SET status = 0, updated_at = ?, login_token = NULL, "
                         "token_expire_at = NULL WHERE id = ? AND role <> 1",
                         {now, id});
  return writeStatus(r);
}

// The id <> ? condition leaves out the edited account, so saving it with its name unchanged is no
// clash. The name is checked first and is the one reported when both are taken.
Result<std::string> adminUserIdentityClash(SqlRunner& db, const AdminUserEdit& edit) {
  auto byName = countRows(db, "SELECT COUNT(*) FROM vt_users WHERE username = ? AND id <> ?", {edit.username, edit.id});
  if (!byName) return std::unexpected(byName.error());
  if (*byName > 0) return std::string("username_taken");
  // Accounts without an address do not clash with one another.
  if (edit.email.empty()) return std::string();
  // Stored addresses are trimmed and lower-cased on the way in, so the index serves the lookup.
  auto byEmail = countRows(db, "SELECT COUNT(*) FROM vt_users WHERE email = ? AND id <> ?", {edit.email, edit.id});
  if (!byEmail) return std::unexpected(byEmail.error());
  return *byEmail > 0 ? std::string("email_taken") : std::string();
}

Status updateAdminUser(SqlRunner& db, const AdminUserEdit& edit, int64_t now) {
  Value email = edit.email.empty() ? Value() : Value(edit.email);
  // A disabled account's sessions end in the same statement: never disabled with its token left.
  const bool endSessions = edit.status == 0;
  // endSessions is bound twice, once per token column: status 0 sets both to NULL, status 1
  // assigns each column its own value. The arguments must keep the order of the placeholders, with
  // the id last.
  return writeStatus(db.UpdatePrepared(
      "UPDATE vt_users SET username = ?, email = ?, nickname = ?, group_id = ?, status = ?, updated_at = ?, "
      "login_token = IF(?, NULL, login_token), token_expire_at = IF(?, NULL, token_expire_at) "
      "WHERE id = ? AND role <> 1",
      {edit.username, email, edit.nickname, edit.groupID, edit.status, now, endSessions, endSessions, edit.id}));
}

Result<int64_t> deleteAdminUser(SqlRunner& db, int64_t id) {
  auto deleted = db.DeletePrepared("DELETE FROM vt_users WHERE id = ? AND role <> 1", {id});
  // Stops on an error and also on 0 rows, so the identities of an administrator or an unknown id
  // are not touched.
  if (!deleted || *deleted == 0) return deleted;
  // A failure here comes after the account row is deleted, so the caller has to roll back on the
  // error.
  if (auto identities = deleteIdentitiesOfUser(db, id); !identities) return std::unexpected(identities.error());
  return deleted;
}

}  // namespace vt::stores
