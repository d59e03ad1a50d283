/*
 * Moves and reads the vote figures stored on comment rows. The arithmetic is done inside the
 * UPDATE, not on a value read earlier, so votes arriving together do not overwrite one another.
 */
#include "stores/comments/comment_scores.h"

#include <string>

#include "stores/shared/row_fields.h"

namespace vt::stores {

using namespace vt::db;

Status adjustItemCommentScore(SqlRunner& db, int64_t commentID, int delta, int64_t now) {
  // The delta is applied without a floor, so this score can go below zero. The row count is
  // dropped: an unknown id still succeeds.
  auto r =
      db.UpdatePrepared("UPDATE vt_item_comments SET behavior_score = behavior_score + ?, updated_at = ? WHERE id = ?",
                        {int64_t{delta}, now, commentID});
  if (!r) return std::unexpected(r.error());
  return {};
}

Result<std::optional<int64_t>> readItemCommentScore(SqlRunner& db, int64_t commentID) {
  auto row = db.GetRowPrepared("SELECT behavior_score FROM vt_item_comments WHERE id = ?", {commentID});
  if (!row) return std::unexpected(row.error());
  if (!*row) return std::optional<int64_t>{};
  return std::optional<int64_t>{intField(**row, "behavior_score")};
}

Status adjustArticleCommentVotes(SqlRunner& db, int64_t commentID, VoteKind counter, bool up) {
  const bool like = counter == VoteKind::Like;
  // True for a like added or a dislike withdrawn, false for a like withdrawn or a dislike added.
  const bool scoreUp = like == up;
  std::string count = like ? "like_count" : "dislike_count";
  // GREATEST(x, 1) - 1 lowers a figure but stops at zero: 5 becomes 4, and both 1 and 0 give 0.
  // Only fixed column names are joined into the text.
  std::string sql =
      "UPDATE vt_article_comments SET " + count + " = " + (up ? count + " + 1" : "GREATEST(" + count + ", 1) - 1") +
      ", behavior_score = " + (scoreUp ? "behavior_score + 1" : "GREATEST(behavior_score, 1) - 1") + " WHERE id = ?";
  if (auto r = db.UpdatePrepared(sql, {commentID}); !r) return std::unexpected(r.error());
  return {};
}

Result<std::optional<ArticleCommentFigures>> readArticleCommentFigures(SqlRunner& db, int64_t commentID) {
  auto row = db.GetRowPrepared("SELECT like_count, dislike_count, behavior_score FROM vt_article_comments WHERE id = ?",
                               {commentID});
  if (!row) return std::unexpected(row.error());
  if (!*row) return std::optional<ArticleCommentFigures>{};
  return std::optional<ArticleCommentFigures>{ArticleCommentFigures{
      intField(**row, "like_count"), intField(**row, "dislike_count"), intField(**row, "behavior_score")}};
}

}  // namespace vt::stores
