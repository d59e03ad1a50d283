/*
 * Clears one comment's rows from four vote tables, running one delete per table in list order.
 * Both public functions hand their own set of statements to one shared helper, which binds the
 * comment id to each.
 */
#include "services/comments/comment_votes.h"

#include <array>

namespace vt {

namespace {

Status deleteVotes(SqlRunner& db, const std::array<const char*, 4>& statements, int64_t commentID) {
  for (const char* sql : statements) {
    // The first error returns at once and leaves the remaining tables untouched, so deletes that
    // already ran are undone only if the caller has a transaction open around the call.
    if (auto r = db.DeletePrepared(sql, {commentID}); !r) return std::unexpected(r.error());
  }
  return {};
}

}  // namespace

Status DeleteItemCommentVotes(SqlRunner& db, int64_t commentID) {
  return deleteVotes(db,
                     {"DELETE FROM vt_comment_likes WHERE comment_id = ?",
                      "DELETE FROM vt_comment_dislikes WHERE comment_id = ?",
                      "DELETE FROM vt_comment_like_guests WHERE comment_id = ?",
                      "DELETE FROM vt_comment_dislike_guests WHERE comment_id = ?"},
                     commentID);
}

Status DeleteArticleCommentVotes(SqlRunner& db, int64_t commentID) {
  return deleteVotes(db,
                     {"DELETE FROM vt_article_comment_likes WHERE comment_id = ?",
                      "DELETE FROM vt_article_comment_dislikes WHERE comment_id = ?",
                      "DELETE FROM vt_article_comment_like_guests WHERE comment_id = ?",
                      "DELETE FROM vt_article_comment_dislike_guests WHERE comment_id = ?"},
                     commentID);
}

}  // namespace vt
