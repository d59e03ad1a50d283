#include "stores/articles/article_moderation.h"

#include "db/convert.h"

namespace vt::stores {

namespace {

// Article status codes this file writes or filters on.
constexpr int64_t kPending = 1;
constexpr int64_t kPublished = 2;
constexpr int64_t kRejected = 3;
constexpr int64_t kOffline = 4;
constexpr int64_t kTagPending = 2;
constexpr int64_t kTagEnabled = 1;

const Value& field(const Row& row, std::string_view column) {
  static const Value none;
  auto it = row.find(column);
  return it == row.end() ? none : it->second;
}
int64_t intField(const Row& row, std::string_view column) { return toInt64(field(row, column)); }
std::string textField(const Row& row, std::string_view column) { return toString(field(row, column)); }

std::string auditWhere(const ArticleAuditFilter& filter, SqlArgs& args) {
  std::string sql = " WHERE 1=1";
  if (filter.status) {
    sql += " AND a.status = ?";
    args.emplace_back(*filter.status);
  }
  if (!filter.titlePattern.empty()) {
    sql += " AND a.title LIKE ?";
    args.emplace_back(filter.titlePattern);
  }
  return sql;
}

std::string manageWhere(const ArticleManageFilter& filter, SqlArgs& args) {
  std::string sql;
  switch (filter.tab) {
    case ArticleManageTab::All: sql = " WHERE a.status IN (2, 4)"; break;
    case ArticleManageTab::Offline: sql = " WHERE a.status = 4"; break;
    case ArticleManageTab::Recommended: sql = " WHERE a.status = 2 AND a.is_recommend = 1"; break;
    case ArticleManageTab::Published: sql = " WHERE a.status = 2"; break;
  }
  if (filter.userID) {
    sql += " AND a.user_id = ?";
    args.emplace_back(*filter.userID);
  }
  if (!filter.titlePattern.empty()) {
    sql += " AND a.title LIKE ?";
    args.emplace_back(filter.titlePattern);
  }
  return sql;
}

Result<int64_t> countRows(SqlRunner& db, const std::string& where, const SqlArgs& args) {
  auto total = db.GetOnePrepared("SELECT COUNT(*) FROM vt_articles a" + where, args);
  if (!total) return std::unexpected(total.error());
  return toInt64(*total);
}

}  // namespace

Result<int64_t> countArticlesForAudit(SqlRunner& db, const ArticleAuditFilter& filter) {
  SqlArgs args;
  const std::string where = auditWhere(filter, args);
  return countRows(db, where, args);
}

Result<std::vector<ArticleAuditRow>> listArticlesForAudit(SqlRunner& db, const ArticleAuditFilter& filter,
                                                          int64_t limit, int64_t offset) {
  SqlArgs args;
  const std::string where = auditWhere(filter, args);
  args.emplace_back(limit);
  args.emplace_back(offset);
  auto rows = db.GetAllPrepared(
      "SELECT a.id, a.title, a.status, a.content_format, a.created_at, u.username FROM vt_articles a "
      "LEFT JOIN vt_users u ON u.id = a.user_id" +
          where + " ORDER BY a.created_at DESC, a.id DESC LIMIT ? OFFSET ?",
      args);
  if (!rows) return std::unexpected(rows.error());
  std::vector<ArticleAuditRow> out;
  out.reserve(rows->size());
  for (const Row& row : *rows) {
    out.push_back({.id = intField(row, "id"),
                   .title = textField(row, "title"),
                   .status = intField(row, "status"),
                   .contentFormat = intField(row, "content_format"),
                   .createdAt = intField(row, "created_at"),
                   .author = textField(row, "username")});
  }
  return out;
}

Result<std::optional<ArticleAuditRecord>> loadArticleForAudit(SqlRunner& db, int64_t articleID) {
  auto row = db.GetRowPrepared(
      "SELECT a.id, a.user_id, a.title, a.summary, a.content_format, a.content_raw, a.content_html, a.status, "
      "a.reject_reason, a.created_at, a.updated_at, a.published_at, a.audited_at, u.username "
      "FROM vt_articles a LEFT JOIN vt_users u ON u.id = a.user_id WHERE a.id = ?",
      {articleID});
  if (!row) return std::unexpected(row.error());
  if (!*row) return std::optional<ArticleAuditRecord>();
  const Row& r = **row;
  return ArticleAuditRecord{.id = intField(r, "id"),
                            .userID = intField(r, "user_id"),
                            .author = textField(r, "username"),
                            .title = textField(r, "title"),
                            .summary = textField(r, "summary"),
                            .contentFormat = intField(r, "content_format"),
                            .contentRaw = textField(r, "content_raw"),
                            .contentHtml = textField(r, "content_html"),
                            .status = intField(r, "status"),
                            .rejectReason = textField(r, "reject_reason"),
                            .createdAt = intField(r, "created_at"),
                            .updatedAt = intField(r, "updated_at"),
                            .publishedAt = intField(r, "published_at"),
                            .auditedAt = intField(r, "audited_at")};
}

Result<int64_t> approvePendingArticle(SqlRunner& db, int64_t articleID, const std::string& html, int64_t auditorID,
                                      int64_t now) {
  return db.UpdatePrepared(
      "UPDATE vt_articles SET status = ?, content_html = ?, published_at = ?, auditor_id = ?, audited_at = ?, "
      "reject_reason = NULL, updated_at = ? WHERE id = ? AND status = ?",
      {kPublished, html, now, auditorID, now, now, articleID, kPending});
}

Result<int64_t> rejectPendingArticle(SqlRunner& db, int64_t articleID, const std::string& reason, int64_t auditorID,
                                     int64_t now) {
  return db.UpdatePrepared(
      "UPDATE vt_articles SET status = ?, reject_reason = ?, auditor_id = ?, audited_at = ?, updated_at = ? "
      "WHERE id = ? AND status = ?",
      {kRejected, reason, auditorID, now, now, articleID, kPending});
}

Result<std::vector<int64_t>> pendingTagIDsOfArticle(SqlRunner& db, int64_t articleID) {
  auto rows = db.GetAllPrepared(
      "SELECT DISTINCT t.id FROM vt_article_tag_rel r INNER JOIN vt_tags t ON t.id = r.tag_id "
      "WHERE r.article_id = ? AND t.status = ? ORDER BY t.id",
      {articleID, kTagPending});
  if (!rows) return std::unexpected(rows.error());
  std::vector<int64_t> ids;
  ids.reserve(rows->size());
  for (const Row& row : *rows) ids.push_back(intField(row, "id"));
  return ids;
}

Result<int64_t> enablePendingTag(SqlRunner& db, int64_t tagID) {
  return db.UpdatePrepared("UPDATE vt_tags SET status = ? WHERE id = ? AND status = ?", {kTagEnabled, tagID, kTagPending});
}

Result<int64_t> countArticlesForManagement(SqlRunner& db, const ArticleManageFilter& filter) {
  SqlArgs args;
  const std::string where = manageWhere(filter, args);
  return countRows(db, where, args);
}

Result<std::vector<ArticleManageRow>> listArticlesForManagement(SqlRunner& db, const ArticleManageFilter& filter,
                                                                int64_t limit, int64_t offset) {
  SqlArgs args;
  const std::string where = manageWhere(filter, args);
  args.emplace_back(limit);
  args.emplace_back(offset);
  auto rows = db.GetAllPrepared(
      "SELECT a.id, a.title, a.status, a.is_recommend, a.content_format, a.published_at, a.view_count, a.user_id, "
      "u.username FROM vt_articles a LEFT JOIN vt_users u ON u.id = a.user_id" +
          where + " ORDER BY a.published_at DESC, a.id DESC LIMIT ? OFFSET ?",
      args);
  if (!rows) return std::unexpected(rows.error());
  std::vector<ArticleManageRow> out;
  out.reserve(rows->size());
  for (const Row& row : *rows) {
    out.push_back({.id = intField(row, "id"),
                   .title = textField(row, "title"),
                   .status = intField(row, "status"),
                   .recommended = intField(row, "is_recommend") == 1,
                   .contentFormat = intField(row, "content_format"),
                   .publishedAt = intField(row, "published_at"),
                   .viewCount = intField(row, "view_count"),
                   .userID = intField(row, "user_id"),
                   .ownerName = textField(row, "username")});
  }
  return out;
}

Result<int64_t> takeArticleOffline(SqlRunner& db, int64_t articleID, int64_t now) {
  return db.UpdatePrepared("UPDATE vt_articles SET status = ?, updated_at = ? WHERE id = ? AND status = ?",
                           {kOffline, now, articleID, kPublished});
}

Result<int64_t> toggleArticleRecommend(SqlRunner& db, int64_t articleID, int64_t now) {
  return db.UpdatePrepared(
      "UPDATE vt_articles SET is_recommend = 1 - is_recommend, updated_at = ? WHERE id = ? AND status = ?",
      {now, articleID, kPublished});
}

Result<int64_t> deactivateArticleEmbeddings(SqlRunner& db, int64_t articleID, int64_t now) {
  return db.UpdatePrepared("UPDATE vt_article_embeddings SET active = 0, updated_at = ? WHERE article_id = ?",
                           {now, articleID});
}

}  // namespace vt::stores
