/*
 * Stores who follows whom as pairs of follower and followee, and reads them back as a yes or no, a
 * count or a page of members. The single-pair check reuses the query that followMarkRows builds
 * for marking followed targets. Both writes pass the follower along as the viewer in their write
 * note.
 */
#include "stores/users/user_follows.h"

#include "stores/shared/row_count.h"
#include "stores/shared/row_fields.h"
#include "stores/shared/write_status.h"

namespace vt::stores {

using namespace vt::db;

// A followeeID of 0 or less means no restriction: (7, 0, 2) selects every followee of 7 with mark
// 2, while (7, 9, 1) adds the second condition and the arguments become 7, 9. The mark is put into
// the text itself, which is possible because it is an int.
MarkRows followMarkRows(int64_t followerID, int64_t followeeID, int mark) {
  MarkRows rows{
      "SELECT " + std::to_string(mark) + " AS mark, followee_id AS target FROM vt_user_follows WHERE follower_id = ?",
      {followerID}};
  if (followeeID > 0) {
    rows.sql += " AND followee_id = ?";
    rows.args.emplace_back(followeeID);
  }
  return rows;
}

// Only the presence of a row matters, so the mark of 1 is never read. followeeID must be positive,
// or the query asks whether the member follows anyone.
Result<bool> isFollowing(SqlRunner& db, int64_t followerID, int64_t followeeID) {
  const MarkRows follow = followMarkRows(followerID, followeeID, 1);
  auto row = db.GetRowPrepared(follow.sql, follow.args);
  if (!row) return std::unexpected(row.error());
  return row->has_value();
}

// With IGNORE, a pair that hits a unique key is skipped without an error and keeps its first
// created_at.
Status addFollow(SqlRunner& db, int64_t followerID, int64_t followeeID, int64_t now) {
  return writeStatus(
      db.UpdatePrepared("INSERT IGNORE INTO vt_user_follows (follower_id, followee_id, created_at) VALUES (?, ?, ?)",
                        {followerID, followeeID, now}, WriteNote::ofViewer(followerID)));
}

Status removeFollow(SqlRunner& db, int64_t followerID, int64_t followeeID) {
  return writeStatus(db.DeletePrepared("DELETE FROM vt_user_follows WHERE follower_id = ? AND followee_id = ?",
                                       {followerID, followeeID}, WriteNote::ofViewer(followerID)));
}

// Counts follow rows alone, whereas listFollowed also needs the followee's row in vt_users.
Result<int64_t> countFollowed(SqlRunner& db, int64_t followerID) {
  return countRows(db, "SELECT COUNT(*) AS c FROM vt_user_follows f WHERE f.follower_id = ?", {followerID});
}

// followee_id breaks ties between equal times, so pages keep a fixed order; limit 20 with offset
// 40 is the third page.
Result<std::vector<FollowedMember>> listFollowed(SqlRunner& db, int64_t followerID, int64_t limit, int64_t offset) {
  auto rows = db.GetAllPrepared(
      "SELECT f.followee_id, f.created_at, u.username, u.nickname FROM vt_user_follows f "
      "JOIN vt_users u ON u.id = f.followee_id WHERE f.follower_id = ? "
      "ORDER BY f.created_at DESC, f.followee_id DESC LIMIT ? OFFSET ?",
      {followerID, limit, offset});
  if (!rows) return std::unexpected(rows.error());
  std::vector<FollowedMember> out;
  out.reserve(rows->size());
  for (const Row& row : *rows) {
    // The values are matched by position, so their order must follow the fields of FollowedMember.
    out.push_back({intField(row, "followee_id"), intField(row, "created_at"), textField(row, "username"),
                   textField(row, "nickname")});
  }
  return out;
}

}  // namespace vt::stores
