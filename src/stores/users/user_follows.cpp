#include "stores/users/user_follows.h"

namespace vt::stores {

Result<bool> isFollowing(SqlRunner& db, int64_t followerID, int64_t followeeID) {
  auto row = db.GetRowPrepared("SELECT 1 AS o FROM vt_user_follows WHERE follower_id = ? AND followee_id = ? LIMIT 1",
                               {followerID, followeeID});
  if (!row) return std::unexpected(row.error());
  return row->has_value();
}

}  // namespace vt::stores
