/*
 * Answers questions about accounts with one SELECT each on vt_users and turns the rows into
 * records, flags or counts. Reads of a whole account start from kUserColumns, so the table must be
 * aliased u there and the row carries what userFromRow looks up by name. A failed query comes back
 * as an error, while an account that isn't there is a success holding an empty optional or false,
 * so callers can tell the two apart. Only readSessionAccess takes its cells by position, as it may
 * receive two rows from one statement.
 */
#include "stores/users/user_reads.h"

#include "db/convert.h"
#include "stores/shared/row_count.h"
#include "stores/users/user_rows.h"

namespace vt::stores {

using namespace vt::db;

namespace {

// Unwraps two layers in order: the Result first, since an error has no row to look at, then the
// optional inside it. An empty optional becomes a successful "no user".
Result<std::optional<UserRecord>> oneUser(Result<std::optional<Row>> row) {
  if (!row) return std::unexpected(row.error());
  if (!*row) return std::optional<UserRecord>();
  return userFromRow(**row);
}

// Only the row's presence counts; its contents are never read, so callers select just the id.
Result<bool> found(Result<std::optional<Row>> row) {
  if (!row) return std::unexpected(row.error());
  return row->has_value();
}

}  // namespace

Result<std::optional<UserRecord>> readUserByID(SqlRunner& db, int64_t id) {
  return oneUser(db.GetRowPrepared(std::string(kUserColumns) + " FROM vt_users u WHERE u.id = ?", {id}));
}

Result<bool> userExists(SqlRunner& db, int64_t id) {
  return found(db.GetRowPrepared("SELECT id FROM vt_users WHERE id = ?", {id}));
}

Result<std::optional<SessionUserRecord>> readSessionUser(SqlRunner& db, int64_t id, std::string_view username) {
  // The group's status test sits in the ON clause, not in WHERE: a user whose group is disabled
  // still comes back, with NULL group columns. In WHERE it would drop the user and end the
  // session.
  auto row = db.GetRowPrepared(std::string(kUserColumns) +
                                   ", g.slug AS group_slug, g.categories_scope_mode AS categories_scope_mode "
                                   "FROM vt_users u LEFT JOIN vt_groups g ON g.id = u.group_id AND g.status = 1 "
                                   "WHERE u.id = ? AND u.username = ?",
                               {id, Value(username)});
  if (!row) return std::unexpected(row.error());
  if (!*row) return std::optional<SessionUserRecord>();
  const Row& r = **row;
  SessionUserRecord out{userFromRow(r), toString(r.at("group_slug")), std::nullopt};
  // NULL is tested before converting, so that a missing scope stays none and isn't confused with a
  // stored mode of 0.
  if (const Value& scope = r.at("categories_scope_mode"); !scope.isNull()) out.categoriesScopeMode = toInt64(scope);
  return out;
}

// With id 7 and namedID 9 the statement asks for ids 7 and 9: row 7 can fill access, row 9 sets
// namedExists. When both ids are the same, IN matches a single row and that row does both jobs.
Result<SessionAccessRead> readSessionAccess(SqlRunner& db, int64_t id, std::string_view username, int64_t namedID) {
  SessionAccessRead out;
  const bool named = namedID > 0;
  // The name comparison stands in the select list, ahead of WHERE, so username must be the first
  // bound value. Putting it in WHERE would also filter out the named account, whose name differs.
  auto read = db.EachRowPrepared(
      std::string("SELECT id, username = ?, status, role, group_id, login_token, token_expire_at FROM vt_users ") +
          (named ? "WHERE id IN (?, ?)" : "WHERE id = ?"),
      named ? std::vector<Value>{Value(username), id, namedID} : std::vector<Value>{Value(username), id},
      [&out, id, namedID](std::vector<Value>& cells) {
        // Cell numbers follow the select list: 0 id, 1 name comparison, 2 status, 3 role, 4 group,
        // 5 token digest, 6 expiry. Change the list and these indexes together.
        const int64_t rowID = toInt64(cells[0]);
        if (rowID == namedID) out.namedExists = true;
        // Runs after the namedExists test, so a row with another id or a changed name still counts
        // as existing but grants no access.
        if (rowID != id || toInt64(cells[1]) != 1) return;
        out.access = SessionAccess{.status = static_cast<UserStatus>(toInt64(cells[2])),
                                   .role = static_cast<UserRole>(toInt64(cells[3])),
                                   .groupID = toInt64(cells[4]),
                                   .loginTokenDigest = toString(cells[5]),
                                   .tokenExpireAt = toInt64(cells[6])};
      });
  if (!read) return std::unexpected(read.error());
  return out;
}

// The same text is bound twice, once for each placeholder. One member's name may equal another's
// address, and ORDER BY u.id then puts the lower id first.
Result<std::optional<UserRecord>> readActiveUserByLogin(SqlRunner& db, std::string_view nameOrEmail) {
  return oneUser(db.GetRowPrepared(std::string(kUserColumns) +
                                       " FROM vt_users u WHERE u.status = 1 AND (u.username = ? OR u.email = ?) "
                                       "ORDER BY u.id",
                                   {Value(nameOrEmail), Value(nameOrEmail)}));
}

Result<std::optional<UserRecord>> readActiveUserByEmail(SqlRunner& db, std::string_view email) {
  return oneUser(db.GetRowPrepared(std::string(kUserColumns) +
                                       " FROM vt_users u WHERE u.status = 1 AND u.email IS NOT NULL "
                                       "AND LOWER(TRIM(u.email)) = ? ORDER BY u.id",
                                   {Value(email)}));
}

// An account keeping its own name passes its id and doesn't collide with itself. Status isn't
// tested, so disabled accounts still hold their names.
Result<bool> usernameTaken(SqlRunner& db, std::string_view username, int64_t exceptID) {
  return found(
      db.GetRowPrepared("SELECT id FROM vt_users WHERE username = ? AND id <> ?", {Value(username), exceptID}));
}

// Only the column is normalised here; the parameter is compared as given. Disabled accounts hold
// their addresses too.
Result<bool> emailTaken(SqlRunner& db, std::string_view email, int64_t exceptID) {
  return found(
      db.GetRowPrepared("SELECT id FROM vt_users WHERE email IS NOT NULL AND LOWER(TRIM(email)) = ? AND id <> ?",
                        {Value(email), exceptID}));
}

// A NULL login_token equals no digest, so a signed-out user gives none. The expiry isn't compared
// with the current time here; that is left to the caller.
Result<std::optional<int64_t>> readTokenExpiry(SqlRunner& db, int64_t id, std::string_view tokenDigest) {
  auto row = db.GetRowPrepared("SELECT token_expire_at FROM vt_users WHERE id = ? AND login_token = ?",
                               {id, Value(tokenDigest)});
  if (!row) return std::unexpected(row.error());
  if (!*row) return std::optional<int64_t>();
  return toInt64((**row).at("token_expire_at"));
}

Result<int64_t> countUsers(SqlRunner& db) { return countRows(db, "SELECT COUNT(*) FROM vt_users"); }

Result<int64_t> countActiveUsers(SqlRunner& db) {
  return countRows(db, "SELECT COUNT(*) FROM vt_users WHERE status = 1");
}

// The upper bound is excluded, so adjoining ranges such as 100 to 200 and 200 to 300 count an
// account registered at 200 once, in the second.
Result<int64_t> countUsersRegisteredBetween(SqlRunner& db, int64_t from, int64_t to) {
  return countRows(db, "SELECT COUNT(*) FROM vt_users WHERE reg_time >= ? AND reg_time < ?", {from, to});
}

}  // namespace vt::stores
