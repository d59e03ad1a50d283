#include "services/comments/comment_votes.h"

namespace vt {

Status DeleteItemCommentVotes(SqlRunner& db, int64_t commentID) {
  for (const char* sql : {"DELETE FROM vt_comment_likes WHERE comment_id = ?",
                          "DELETE FROM vt_comment_dislikes WHERE comment_id = ?",
                          "DELETE FROM vt_comment_like_guests WHERE comment_id = ?",
                          "DELETE FROM vt_comment_dislike_guests WHERE comment_id = ?"}) {
    if (auto r = db.DeletePrepared(sql, {commentID}); !r) return std::unexpected(r.error());
  }
  return {};
}

}  // namespace vt
