#pragma once
// The figures kept on a comment row, moved with each vote on it: an item comment keeps its score
// only, an article comment its like and dislike counts beside the score.
#include <cstdint>
#include <optional>

#include "db/sql_runner.h"
#include "platform/base/error.h"
#include "stores/comments/comment_record.h"
#include "stores/votes/vote_rows.h"

namespace vt::stores {

[[nodiscard]] Status adjustItemCommentScore(db::SqlRunner& db, int64_t commentID, int delta, int64_t now);
[[nodiscard]] Result<std::optional<int64_t>> readItemCommentScore(db::SqlRunner& db, int64_t commentID);

// One vote of `counter` up or down (never below zero); a like moves the score the same way, a
// dislike the other way.
[[nodiscard]] Status adjustArticleCommentVotes(db::SqlRunner& db, int64_t commentID, VoteKind counter, bool up);

struct ArticleCommentFigures {
  int64_t likeCount = 0;
  int64_t dislikeCount = 0;
  int64_t behaviorScore = 0;
};
[[nodiscard]] Result<std::optional<ArticleCommentFigures>> readArticleCommentFigures(db::SqlRunner& db,
                                                                                     int64_t commentID);

}  // namespace vt::stores
