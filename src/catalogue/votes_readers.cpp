// The small readers shared by the vote endpoints and the item page.
#include <ctime>

#include "catalogue/row_column.h"
#include "catalogue/votes.h"
#include "db/convert.h"

namespace vt {

namespace {

bool rowExists(SqlRunner* db, const std::string& sql, const SqlArgs& args) {
  if (!db) return false;
  auto row = db->GetRowPrepared(sql, args);
  return row && *row;
}

}  // namespace

VoteFlags userVoteFlags(SqlRunner* db, int64_t userID, int64_t itemID) {
  return voteFlags(db, kItemVoteTables, Voter{userID, ""}, itemID);
}

VoteFlags guestVoteFlags(SqlRunner* db, std::string_view key, int64_t itemID) {
  return voteFlags(db, kItemVoteTables, Voter{0, std::string(key)}, itemID);
}

VoteFlags userCommentVoteFlags(SqlRunner* db, int64_t userID, int64_t commentID) {
  return voteFlags(db, kItemCommentVoteTables, Voter{userID, ""}, commentID);
}

VoteFlags guestCommentVoteFlags(SqlRunner* db, std::string_view key, int64_t commentID) {
  return voteFlags(db, kItemCommentVoteTables, Voter{0, std::string(key)}, commentID);
}

ItemVoteCounts fetchItemVoteCounts(SqlRunner* db, int64_t itemID) {
  if (!db) return {};
  auto row = db->GetRowPrepared("SELECT like_count, dislike_count FROM vt_items WHERE id = ?", {itemID});
  if (!row || !*row) return {};
  return {toInt64(column(**row, "like_count")), toInt64(column(**row, "dislike_count"))};
}

bool verifyPublishedCommentOnItem(SqlRunner* db, int64_t itemID, int64_t commentID) {
  return rowExists(db,
                   "SELECT c.id FROM vt_item_comments c INNER JOIN vt_items i ON i.id = c.item_id "
                   "WHERE c.id = ? AND c.item_id = ? AND c.status = 1 AND i.status = 2",
                   {commentID, itemID});
}

Status updateCommentBehaviorScore(SqlRunner* db, int64_t commentID, int delta) {
  auto r = db->UpdatePrepared("UPDATE vt_item_comments SET behavior_score = behavior_score + ?, updated_at = ? WHERE id = ?",
                              {int64_t{delta}, static_cast<int64_t>(std::time(nullptr)), commentID});
  if (!r) return std::unexpected(r.error());
  return {};
}

}  // namespace vt
