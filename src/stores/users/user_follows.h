#pragma once
// Who follows whom (vt_user_follows).
#include <cstdint>

#include "db/sql_runner.h"

namespace vt::stores {

[[nodiscard]] Result<bool> isFollowing(SqlRunner& db, int64_t followerID, int64_t followeeID);

}  // namespace vt::stores
