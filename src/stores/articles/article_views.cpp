#include "stores/articles/article_views.h"

#include "db/convert.h"

namespace vt::stores {

using namespace vt::db;

namespace {

std::optional<int64_t> timeOrNone(const Value& value) {
  if (value.isNull()) return std::nullopt;
  return toInt64(value);
}

}  // namespace

Result<std::optional<int64_t>> lastMemberArticleView(SqlRunner& db, int64_t articleID, int64_t userID, int64_t since) {
  auto last = db.GetOnePrepared(
      "SELECT MAX(created_at) FROM vt_article_view_logs WHERE article_id = ? AND user_id = ? AND created_at > ?",
      {articleID, userID, since});
  if (!last) return std::unexpected(last.error());
  return timeOrNone(*last);
}

Result<GuestArticleViews> lastGuestArticleViews(SqlRunner& db, int64_t articleID, const std::string& ip,
                                                const std::string& guestKey, int64_t since) {
  auto row = db.GetRowPrepared(
      "SELECT MAX(CASE WHEN ip = ? THEN created_at END) AS by_address, "
      "MAX(CASE WHEN ? <> '' AND anon_key = ? THEN created_at END) AS by_key FROM vt_article_view_logs "
      "WHERE article_id = ? AND user_id IS NULL AND created_at > ? AND (ip = ? OR (? <> '' AND anon_key = ?))",
      {ip, guestKey, guestKey, articleID, since, ip, guestKey, guestKey});
  if (!row) return std::unexpected(row.error());
  if (!*row) return GuestArticleViews{};
  return GuestArticleViews{timeOrNone((**row).at("by_address")), timeOrNone((**row).at("by_key"))};
}

Result<int64_t> insertArticleView(SqlRunner& db, const ArticleView& view) {
  return db.InsertPrepared(
      "INSERT INTO vt_article_view_logs (article_id, user_id, ip, anon_key, created_at) VALUES (?, ?, ?, ?, ?)",
      {view.articleID, view.userID ? Value(*view.userID) : Value(), view.ip, view.guestKey, view.createdAt});
}

}  // namespace vt::stores
