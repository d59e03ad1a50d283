/*
 * Inserts a comment into the table its target selects, leaving the choice of the first status to
 * the caller.
 */
#include "stores/comments/comment_writes.h"

#include <string>

namespace vt::stores {

using namespace vt::db;

Result<int64_t> insertComment(SqlRunner& db, CommentTarget target, int64_t targetID, int64_t userID,
                              std::string_view content, CommentStatus status, int64_t now) {
  // Both statements take the same six values in the same order, so one argument list serves
  // either; `now` fills created_at and updated_at.
  const char* sql =
      target == CommentTarget::Item
          ? "INSERT INTO vt_item_comments (item_id, user_id, content, status, behavior_score, created_at, updated_at) "
            "VALUES (?, ?, ?, ?, 0, ?, ?)"
          : "INSERT INTO vt_article_comments (article_id, user_id, content, status, behavior_score, created_at, "
            "updated_at) VALUES (?, ?, ?, ?, 0, ?, ?)";
  return db.InsertPrepared(sql, {targetID, userID, std::string(content), static_cast<int64_t>(status), now, now});
}

}  // namespace vt::stores
