#pragma once
// The like and dislike figures kept on the item row, moved with each vote.
#include <cstdint>
#include <optional>

#include "db/sql_runner.h"
#include "platform/base/error.h"
#include "stores/votes/vote_rows.h"

namespace vt::stores {

struct VoteCounts {
  int64_t likes = 0;
  int64_t dislikes = 0;
};

// One up, or one down but never below zero.
[[nodiscard]] Status adjustItemVoteCount(db::SqlRunner& db, int64_t itemID, VoteKind counter, bool up);
[[nodiscard]] Result<std::optional<VoteCounts>> readItemVoteCounts(db::SqlRunner& db, int64_t itemID);

}  // namespace vt::stores
