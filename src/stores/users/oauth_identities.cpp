/*
 * Keeps the rows that tie a provider and its subject to an account, and answers sign-in lookups
 * from them. Lookups go from provider and subject to the account, while the counting and removing
 * calls start from the account's id. A failed query comes back as an error, apart from an empty
 * optional, which means that no row matched.
 */
#include "stores/users/oauth_identities.h"

#include "db/convert.h"
#include "stores/shared/row_count.h"
#include "stores/shared/write_status.h"
#include "stores/users/user_rows.h"

namespace vt::stores {

using namespace vt::db;

// An unknown subject and a disabled account both give an empty optional here; readIdentityOwner,
// which does not look at vt_users, tells them apart.
Result<std::optional<UserRecord>> readLinkedActiveUser(SqlRunner& db, std::string_view provider,
                                                       std::string_view subject) {
  // kUserColumns opens the statement, so it has to bring the SELECT keyword itself, and its
  // columns must fit the aliases o and u.
  auto row = db.GetRowPrepared(std::string(kUserColumns) +
                                   " FROM vt_oauth_identities o JOIN vt_users u ON u.id = o.user_id "
                                   "WHERE o.provider = ? AND o.subject = ? AND u.status = 1",
                               {Value(provider), Value(subject)});
  if (!row) return std::unexpected(row.error());
  if (!*row) return std::optional<UserRecord>();
  return userFromRow(**row);
}

Result<std::optional<int64_t>> readIdentityOwner(SqlRunner& db, std::string_view provider, std::string_view subject) {
  auto owner = db.GetRowPrepared("SELECT user_id FROM vt_oauth_identities WHERE provider = ? AND subject = ?",
                                 {Value(provider), Value(subject)});
  if (!owner) return std::unexpected(owner.error());
  if (!*owner) return std::optional<int64_t>();
  return toInt64((**owner).at("user_id"));
}

Result<bool> hasIdentity(SqlRunner& db, int64_t userID, std::string_view provider) {
  auto row = db.GetRowPrepared("SELECT id FROM vt_oauth_identities WHERE user_id = ? AND provider = ?",
                               {userID, Value(provider)});
  if (!row) return std::unexpected(row.error());
  // The error case has already returned, so has_value() asks the inner optional whether a row was
  // found.
  return row->has_value();
}

Result<int64_t> countIdentities(SqlRunner& db, int64_t userID) {
  return countRows(db, "SELECT COUNT(*) FROM vt_oauth_identities WHERE user_id = ?", {userID});
}

Status insertIdentity(SqlRunner& db, std::string_view provider, std::string_view subject, int64_t userID, int64_t now) {
  return writeStatus(
      db.InsertPrepared("INSERT INTO vt_oauth_identities (provider, subject, user_id, created_at) VALUES (?, ?, ?, ?)",
                        {Value(provider), Value(subject), userID, now}));
}

// Gives 0 when the account had no link to that provider. It does not look at what other ways to
// sign in remain; countIdentities gives the number of links.
Result<int64_t> deleteIdentity(SqlRunner& db, int64_t userID, std::string_view provider) {
  return db.DeletePrepared("DELETE FROM vt_oauth_identities WHERE user_id = ? AND provider = ?",
                           {userID, Value(provider)});
}

Result<int64_t> deleteIdentitiesOfUser(SqlRunner& db, int64_t userID) {
  return db.DeletePrepared("DELETE FROM vt_oauth_identities WHERE user_id = ?", {userID});
}

}  // namespace vt::stores
