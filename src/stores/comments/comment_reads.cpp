/*
 * Looks up one comment together with the item or article it is said to be on. Because the parent's
 * id is part of the condition, a comment paired with the wrong parent reads as no row.
 */
#include "stores/comments/comment_reads.h"

#include "stores/shared/row_fields.h"

namespace vt::stores {

using namespace vt::db;

Result<bool> visibleCommentOnPublishedItem(SqlRunner& db, int64_t itemID, int64_t commentID) {
  auto row = db.GetRowPrepared(
      "SELECT c.id FROM vt_item_comments c INNER JOIN vt_items i ON i.id = c.item_id "
      "WHERE c.id = ? AND c.item_id = ? AND c.status = 1 AND i.status = 2",
      {commentID, itemID});
  if (!row) return std::unexpected(row.error());
  return row->has_value();
}

Result<std::optional<CommentStatus>> readArticleCommentStatus(SqlRunner& db, int64_t articleID, int64_t commentID) {
  auto row = db.GetRowPrepared("SELECT id, article_id, status FROM vt_article_comments WHERE id = ? AND article_id = ?",
                               {commentID, articleID});
  if (!row) return std::unexpected(row.error());
  // A missing row is a successful, empty answer; only a failed query becomes an error.
  if (!*row) return std::optional<CommentStatus>{};
  return std::optional<CommentStatus>{static_cast<CommentStatus>(intField(**row, "status"))};
}

}  // namespace vt::stores
