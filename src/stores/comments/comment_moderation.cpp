/*
 * Runs the back office's work on comments against two tables, one for items and one for articles.
 * Each list function describes its table, joins and columns in a constant query and passes it to
 * readModerationPage with the one row mapper both share. The writes return the number of rows
 * touched and carry their condition in the WHERE clause, so no read is needed beforehand. Where
 * the two tables differ only by name, the statement is built from the target.
 */
#include "stores/comments/comment_moderation.h"

#include <string>

#include "stores/shared/row_fields.h"

namespace vt::stores {

using namespace vt::db;

namespace {

// Gives one of two fixed literals, which is why callers may join it into SQL text, where a table
// name cannot be bound as a parameter.
const char* tableOf(CommentTarget target) {
  return target == CommentTarget::Item ? "vt_item_comments" : "vt_article_comments";
}

// Both lists name the commented record's id "on_id" and its title "on_title".
CommentForModeration commentForModeration(const Row& row) {
  // The article list selects no is_spam_flag, so this relies on intField tolerating an absent
  // column.
  return {.id = intField(row, "id"),
          .on = intField(row, "on_id"),
          .userID = intField(row, "user_id"),
          .content = textField(row, "content"),
          .status = intField(row, "status"),
          .spamFlag = intField(row, "is_spam_flag") == 1,
          .createdAt = intField(row, "created_at"),
          .title = textField(row, "on_title"),
          .authorName = textField(row, "author_name")};
}

}  // namespace

Result<ModerationPage<CommentForModeration>> listItemCommentsForModeration(SqlRunner& db, std::optional<int64_t> status,
                                                                           int64_t limit, int64_t offset) {
  // LEFT JOINs keep a comment in the list after its item or author is gone; COALESCE turns the
  // missing title or name into an empty string.
  static constexpr ModerationQuery kQuery{
      .table = "vt_item_comments c",
      .alias = "c",
      .joins = "LEFT JOIN vt_items i ON i.id = c.item_id LEFT JOIN vt_users u ON u.id = c.user_id",
      .columns =
          "c.id, c.item_id AS on_id, c.user_id, c.content, c.status, c.is_spam_flag, c.created_at, "
          "COALESCE(i.title, '') AS on_title, COALESCE(u.username, '') AS author_name",
  };
  return readModerationPage(db, kQuery, status, limit, offset, commentForModeration);
}

Result<ModerationPage<CommentForModeration>> listArticleCommentsForModeration(SqlRunner& db,
                                                                              std::optional<int64_t> status,
                                                                              int64_t limit, int64_t offset) {
  static constexpr ModerationQuery kQuery{
      .table = "vt_article_comments c",
      .alias = "c",
      .joins = "LEFT JOIN vt_articles a ON a.id = c.article_id LEFT JOIN vt_users u ON u.id = c.user_id",
      .columns =
          "c.id, c.article_id AS on_id, c.user_id, c.content, c.status, c.created_at, "
          "COALESCE(a.title, '') AS on_title, COALESCE(u.username, '') AS author_name",
  };
  return readModerationPage(db, kQuery, status, limit, offset, commentForModeration);
}

Result<int64_t> moderateComment(SqlRunner& db, CommentTarget target, int64_t commentID, int64_t status, int64_t spam,
                                int64_t now) {
  if (target == CommentTarget::Item) {
    // Status and spam are bound twice, once to set and once to compare. Asking for 1 and 0 on a
    // row already at 1 and 0 matches nothing and leaves updated_at alone, while a row at 1 and 1
    // is changed.
    return db.UpdatePrepared(
        "UPDATE vt_item_comments SET status = ?, is_spam_flag = ?, updated_at = ? "
        "WHERE id = ? AND (status <> ? OR is_spam_flag <> ?)",
        {status, spam, now, commentID, status, spam});
  }
  return db.UpdatePrepared("UPDATE vt_article_comments SET status = ?, updated_at = ? WHERE id = ? AND status <> ?",
                           {status, now, commentID, status});
}

Result<int64_t> hideItemComment(SqlRunner& db, int64_t commentID, int64_t now) {
  // Code 3 is CommentStatus::Hidden. Unlike moderateComment, this leaves the spam flag as it was.
  return db.UpdatePrepared("UPDATE vt_item_comments SET status = 3, updated_at = ? WHERE id = ? AND status <> 3",
                           {now, commentID});
}

Result<bool> commentExists(SqlRunner& db, CommentTarget target, int64_t commentID) {
  // Lets a caller tell the two meanings of a zero from moderateComment apart: no such comment, or
  // nothing to change.
  return moderatedRowExists(db, tableOf(target), commentID);
}

Result<int64_t> deleteComment(SqlRunner& db, CommentTarget target, int64_t commentID) {
  return db.DeletePrepared(std::string("DELETE FROM ") + tableOf(target) + " WHERE id = ?", {commentID});
}

}  // namespace vt::stores
