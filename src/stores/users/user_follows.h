#pragma once
// Who follows whom (vt_user_follows).
#include <cstdint>
#include <string>
#include <vector>

#include "db/sql_runner.h"
#include "stores/shared/mark_rows.h"

namespace vt::stores {

// A member the follower follows, with the names they are shown by.
struct FollowedMember {
  int64_t followeeID = 0;
  int64_t followedAt = 0;
  std::string username;
  std::string nickname;  // as stored
};

[[nodiscard]] Result<bool> isFollowing(db::SqlRunner& db, int64_t followerID, int64_t followeeID);
// The follow (followeeID 0: every follow of the follower) as rows of `mark`.
MarkRows followMarkRows(int64_t followerID, int64_t followeeID, int mark);
// Both are idempotent (following twice keeps one row, unfollowing without a row changes nothing)
// and one statement each; the caller has read that followeeID is an account.
[[nodiscard]] Status addFollow(db::SqlRunner& db, int64_t followerID, int64_t followeeID, int64_t now);
[[nodiscard]] Status removeFollow(db::SqlRunner& db, int64_t followerID, int64_t followeeID);
// The members the follower follows, and one page of them newest follow first.
[[nodiscard]] Result<int64_t> countFollowed(db::SqlRunner& db, int64_t followerID);
[[nodiscard]] Result<std::vector<FollowedMember>> listFollowed(db::SqlRunner& db, int64_t followerID, int64_t limit,
                                                               int64_t offset);

}  // namespace vt::stores
