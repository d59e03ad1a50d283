#include "stores/articles/article_views.h"

#include "stores/shared/row_count.h"

namespace vt::stores {

using namespace vt::db;

Result<int64_t> countMemberArticleViewsSince(SqlRunner& db, int64_t articleID, int64_t userID, int64_t since) {
  return countRows(db,
                   "SELECT COUNT(*) FROM vt_article_view_logs WHERE article_id = ? AND user_id = ? AND created_at > ?",
                   {articleID, userID, since});
}

Result<int64_t> countGuestArticleViewsSince(SqlRunner& db, int64_t articleID, const std::string& ip,
                                            const std::string& guestKey, int64_t since) {
  return countRows(db,
                   "SELECT COUNT(*) FROM vt_article_view_logs WHERE article_id = ? AND user_id IS NULL AND "
                   "created_at > ? AND (ip = ? OR (? <> '' AND anon_key = ?))",
                   {articleID, since, ip, guestKey, guestKey});
}

Result<int64_t> insertArticleView(SqlRunner& db, const ArticleView& view) {
  return db.InsertPrepared(
      "INSERT INTO vt_article_view_logs (article_id, user_id, ip, anon_key, created_at) VALUES (?, ?, ?, ?, ?)",
      {view.articleID, view.userID ? Value(*view.userID) : Value(), view.ip, view.guestKey, view.createdAt});
}

}  // namespace vt::stores
