/*
 * Moves and reads the vote totals stored on an item's row.
 */
#include "stores/votes/item_vote_counts.h"

#include "stores/shared/row_fields.h"

namespace vt::stores {

using namespace vt::db;

Status adjustItemVoteCount(SqlRunner& db, int64_t itemID, VoteKind counter, bool up) {
  // The database does the arithmetic, so simultaneous votes don't overwrite each other's result.
  // COALESCE matters for dislikes because NULL + 1 stays NULL; GREATEST turns 0 - 1 back into 0.
  const char* sql =
      counter == VoteKind::Like
          ? (up ? "UPDATE vt_items SET like_count = like_count + 1 WHERE id = ?"
                : "UPDATE vt_items SET like_count = GREATEST(like_count - 1, 0) WHERE id = ?")
          : (up ? "UPDATE vt_items SET dislike_count = COALESCE(dislike_count, 0) + 1 WHERE id = ?"
                : "UPDATE vt_items SET dislike_count = GREATEST(COALESCE(dislike_count, 0) - 1, 0) WHERE id = ?");
  if (auto r = db.UpdatePrepared(sql, {itemID}, WriteNote::ofItemCounters(itemID)); !r)
    return std::unexpected(r.error());
  return {};
}

Result<std::optional<VoteCounts>> readItemVoteCounts(SqlRunner& db, int64_t itemID) {
  auto row = db.GetRowPrepared("SELECT like_count, dislike_count FROM vt_items WHERE id = ?", {itemID});
  if (!row) return std::unexpected(row.error());
  // A missing item gives none, which differs from an item with zero votes.
  if (!*row) return std::optional<VoteCounts>{};
  return std::optional<VoteCounts>{VoteCounts{intField(**row, "like_count"), intField(**row, "dislike_count")}};
}

}  // namespace vt::stores
