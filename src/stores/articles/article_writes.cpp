/*
 * Creates, changes and deletes articles on behalf of their author, and moves the counters by one.
 * Changing and deleting both carry the user id in the WHERE clause, so ownership is checked by the
 * write itself and another user's article yields 0 rows. Deleting only sets the status, and the
 * row stays.
 */
#include "stores/articles/article_writes.h"

#include <string>

namespace vt::stores {

using namespace vt::db;

namespace {

int64_t code(ArticleStatus status) { return static_cast<int64_t>(status); }

// No cover is 0 in the record but NULL in the table; zero and negative ids are both bound as NULL.
Value coverValue(const ArticleRecord& article) {
  return article.coverFileID > 0 ? Value(article.coverFileID) : Value();
}

std::string_view counterColumn(ArticleCounter counter) {
  switch (counter) {
    case ArticleCounter::Views:
      return "view_count";
    case ArticleCounter::Likes:
      return "like_count";
    case ArticleCounter::Dislikes:
      return "dislike_count";
  }
  // Reached only by a value outside the enumerators; it gives the function a result on every path.
  return "view_count";
}

}  // namespace

// createdAt is bound twice, for created_at and updated_at; the record's own updatedAt, counters
// and recommendation are not read.
Result<int64_t> insertArticle(SqlRunner& db, const ArticleRecord& article) {
  return db.InsertPrepared(
      "INSERT INTO vt_articles (user_id, title, summary, cover_file_id, content_format, content_raw, content_html, "
      "status, is_recommend, view_count, like_count, dislike_count, published_at, created_at, updated_at) "
      "VALUES (?, ?, ?, ?, ?, ?, ?, ?, 0, 0, 0, 0, 0, ?, ?)",
      {article.userID, article.title, article.summary, coverValue(article), article.contentFormat, article.contentRaw,
       article.contentHtml, code(article.status), article.createdAt, article.createdAt});
}

// The current status is not part of the condition. A caller whose decision depends on it should
// hold it with lockAuthorArticleStatus in the same transaction.
Result<int64_t> updateAuthorArticle(SqlRunner& db, const ArticleRecord& article, int64_t now) {
  return db.UpdatePrepared(
      "UPDATE vt_articles SET title = ?, summary = ?, cover_file_id = ?, content_format = ?, content_raw = ?, "
      "content_html = ?, status = ?, reject_reason = NULL, updated_at = ? WHERE id = ? AND user_id = ?",
      {article.title, article.summary, coverValue(article), article.contentFormat, article.contentRaw,
       article.contentHtml, code(article.status), now, article.id, article.userID});
}

// The status test sits in the same statement as the change, so an article published just before is
// left alone and no earlier read is needed.
Result<int64_t> deleteAuthorArticle(SqlRunner& db, int64_t articleID, int64_t userID, int64_t now) {
  return db.UpdatePrepared(
      "UPDATE vt_articles SET status = ?, updated_at = ? WHERE id = ? AND user_id = ? AND status IN (?, ?)",
      {code(ArticleStatus::Deleted), now, articleID, userID, code(ArticleStatus::Draft), code(ArticleStatus::Pending)});
}

Result<int64_t> adjustArticleCounter(SqlRunner& db, int64_t articleID, ArticleCounter counter, bool increment) {
  // The column name comes from the fixed table above, never from input.
  const std::string column(counterColumn(counter));
  // Raising the counter to at least 1 before subtracting keeps it from passing below 0 even
  // midway: 5 becomes 4, 1 becomes 0 and 0 stays 0.
  const std::string sql = increment
                              ? "UPDATE vt_articles SET " + column + " = " + column + " + 1 WHERE id = ?"
                              : "UPDATE vt_articles SET " + column + " = GREATEST(" + column + ", 1) - 1 WHERE id = ?";
  return db.UpdatePrepared(sql, {articleID}, WriteNote::ofArticleCounters(articleID));
}

}  // namespace vt::stores
