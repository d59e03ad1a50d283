/*
 * Reads comments on articles and items for pages, lists and statistics, and lets users delete
 * their own item comments. The two article lists differ only in their condition and share
 * articleCommentsWhere; the item functions each carry their own statement. Lists join the user or
 * item with a LEFT JOIN, so a comment still appears when that row is gone. A failed list statement
 * returns its error, while no rows give an empty list.
 */
#include "stores/comments/comment_lists.h"

#include <string>

#include "stores/shared/row_count.h"
#include "stores/shared/row_fields.h"

namespace vt::stores {

using namespace vt::db;

namespace {

// The condition is pasted into the SQL, so it must be fixed text that uses the alias c, with
// values passed as placeholders. args holds those values in order and the limit last, since LIMIT
// ? closes the statement.
Result<std::vector<ArticleCommentEntry>> articleCommentsWhere(SqlRunner& db, std::string_view where,
                                                              const SqlArgs& args) {
  auto rows = db.GetAllPrepared(
      "SELECT c.id, c.user_id, c.content, c.status, c.created_at, c.like_count, c.dislike_count, c.behavior_score, "
      "u.username FROM vt_article_comments c LEFT JOIN vt_users u ON u.id = c.user_id WHERE " +
          std::string(where) + " ORDER BY c.created_at DESC, c.id DESC LIMIT ?",
      args);
  if (!rows) return std::unexpected(rows.error());
  std::vector<ArticleCommentEntry> out;
  out.reserve(rows->size());
  for (const Row& row : *rows) {
    // The values are positional and must follow the field order of ArticleCommentEntry; user_id
    // goes last here although it is selected second.
    out.push_back({intField(row, "id"), textField(row, "content"), static_cast<CommentStatus>(intField(row, "status")),
                   intField(row, "created_at"), intField(row, "like_count"), intField(row, "dislike_count"),
                   intField(row, "behavior_score"), textField(row, "username"), intField(row, "user_id")});
  }
  return out;
}

}  // namespace

Result<std::vector<ArticleCommentEntry>> listArticlePageComments(SqlRunner& db, int64_t articleID, int64_t viewerID,
                                                                 int64_t limit) {
  // Status 1 is shown to everyone, status 2 only to the comment's writer. A viewer id that matches
  // no writer therefore gets status 1 alone. The brackets keep the OR within the one article.
  return articleCommentsWhere(db, "c.article_id = ? AND (c.status = 1 OR (c.status = 2 AND c.user_id = ?))",
                              {articleID, viewerID, limit});
}

Result<std::vector<ArticleCommentEntry>> listArticleCommentsOfStatus(SqlRunner& db, int64_t articleID,
                                                                     CommentStatus status, int64_t limit) {
  // Here the status applies to all writers alike, with no exception for a viewer's own comments.
  return articleCommentsWhere(db, "c.article_id = ? AND c.status = ?",
                              {articleID, static_cast<int64_t>(status), limit});
}

Result<std::vector<ItemCommentEntry>> readItemPageComments(SqlRunner& db, int64_t itemID) {
  // For sorting, a missing or negative score counts as 0: scores 3, -5 and NULL put the 3 first
  // and leave the other two to the newer date. The score returned is the stored one, not the
  // raised one. The id settles equal times, so the cut at 30 is stable.
  auto rows = db.GetAllPrepared(
      "SELECT c.id, c.content, c.created_at, c.behavior_score, u.username "
      "FROM vt_item_comments c LEFT JOIN vt_users u ON u.id = c.user_id "
      "WHERE c.item_id = ? AND c.status = 1 "
      "ORDER BY GREATEST(COALESCE(c.behavior_score, 0), 0) DESC, c.created_at DESC, c.id DESC "
      "LIMIT 30",
      {itemID});
  if (!rows) return std::unexpected(rows.error());
  std::vector<ItemCommentEntry> out;
  out.reserve(rows->size());
  for (const Row& row : *rows) {
    out.push_back({intField(row, "id"), textField(row, "content"), intField(row, "created_at"),
                   intField(row, "behavior_score"), textField(row, "username")});
  }
  return out;
}

// The start is included and the end is not, so adjoining ranges count no comment twice: 100 to 200
// takes in 100 and 199 but leaves 200 to the next range.
Result<int64_t> countItemCommentsCreatedBetween(SqlRunner& db, int64_t from, int64_t to) {
  return countRows(db, "SELECT COUNT(*) FROM vt_item_comments WHERE created_at >= ? AND created_at < ?", {from, to});
}

// BETWEEN includes both ends, unlike the count above, so end should be the last second wanted.
// FROM_UNIXTIME forms the day in the time zone of the database session, and a day without comments
// yields no row.
Result<std::vector<DayCount>> countItemCommentsPerDay(SqlRunner& db, int64_t start, int64_t end) {
  return readDayCounts(db,
                       "SELECT FROM_UNIXTIME(created_at, '%Y-%m-%d') AS d, COUNT(*) AS n FROM vt_item_comments "
                       "WHERE created_at BETWEEN ? AND ? GROUP BY d",
                       {start, end});
}

// Counts every status, as listUserItemComments does, so the total fits its pages.
Result<int64_t> countUserItemComments(SqlRunner& db, int64_t userID) {
  return countRows(db, "SELECT COUNT(*) AS c FROM vt_item_comments WHERE user_id = ?", {userID});
}

Result<std::vector<UserCommentEntry>> listUserItemComments(SqlRunner& db, int64_t userID, int64_t limit,
                                                           int64_t offset) {
  // Comments and items both have a status column; the aliases c_status and item_status keep them
  // apart when the row is read by name.
  auto rows = db.GetAllPrepared(
      "SELECT c.id, c.content, c.status AS c_status, c.created_at, "
      "DATE_FORMAT(FROM_UNIXTIME(c.created_at), '%Y-%m-%d %H:%i') AS created_human, c.item_id, "
      "i.title AS item_title, i.status AS item_status FROM vt_item_comments c "
      "LEFT JOIN vt_items i ON i.id = c.item_id WHERE c.user_id = ? ORDER BY c.created_at DESC LIMIT ? OFFSET ?",
      {userID, limit, offset});
  if (!rows) return std::unexpected(rows.error());
  std::vector<UserCommentEntry> out;
  out.reserve(rows->size());
  for (const Row& row : *rows) {
    out.push_back({intField(row, "id"), textField(row, "content"),
                   static_cast<CommentStatus>(intField(row, "c_status")), intField(row, "created_at"),
                   textField(row, "created_human"), intField(row, "item_id"), textField(row, "item_title"),
                   intField(row, "item_status")});
  }
  return out;
}

Result<bool> userOwnsItemComment(SqlRunner& db, int64_t userID, int64_t commentID) {
  auto row = db.GetRowPrepared("SELECT id FROM vt_item_comments WHERE id = ? AND user_id = ?", {commentID, userID});
  if (!row) return std::unexpected(row.error());
  // A missing comment and someone else's both give false; only a failed statement is an error.
  return row->has_value();
}

// The owner is part of the DELETE itself, so another user's comment matches no row even without
// calling userOwnsItemComment first. The row is removed for good, unlike an article, which only
// changes status.
Result<int64_t> deleteUserItemComment(SqlRunner& db, int64_t userID, int64_t commentID) {
  return db.DeletePrepared("DELETE FROM vt_item_comments WHERE id = ? AND user_id = ?", {commentID, userID});
}

}  // namespace vt::stores
