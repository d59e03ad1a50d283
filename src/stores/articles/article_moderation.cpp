/*
 * Runs the moderation side of articles: filtered lists with matching counts, and the status
 * changes a moderator makes. For a list and its count, the same helper builds the WHERE text and
 * fills the argument vector, so the total agrees with the pages. The status changes name the
 * status they start from in their own WHERE clause, so the check and the change are one statement
 * and the returned row count tells whether it took place. Tags and embeddings are changed by
 * separate calls, which the caller has to combine.
 */
#include "stores/articles/article_moderation.h"

#include "db/convert.h"
#include "stores/articles/article_rows.h"
#include "stores/shared/row_count.h"

namespace vt::stores {

using namespace vt::db;

namespace {

constexpr int64_t kPending = static_cast<int64_t>(ArticleStatus::Pending);
constexpr int64_t kPublished = static_cast<int64_t>(ArticleStatus::Published);
constexpr int64_t kRejected = static_cast<int64_t>(ArticleStatus::Rejected);
constexpr int64_t kOffline = static_cast<int64_t>(ArticleStatus::Offline);
constexpr int64_t kTagPending = 2;
constexpr int64_t kTagEnabled = 1;

// The list columns with the author, FROM and join included.
std::string authoredSelect() {
  return std::string("SELECT ") + kArticleListColumns + ", " + kArticleAuthorColumn + " FROM vt_articles a" +
         kArticleAuthorJoin;
}

// WHERE 1=1 gives the appended conditions something to attach to with AND, and keeps the SQL valid
// when the filter is empty.
std::string auditWhere(const ArticleAuditFilter& filter, SqlArgs& args) {
  return " WHERE 1=1" + statusAndTitleConditions(filter.status, filter.titlePattern, args);
}

std::string manageWhere(const ArticleManageFilter& filter, SqlArgs& args) {
  std::string sql;
  // Every tab names its statuses, which keeps draft, pending, rejected and deleted articles out of
  // the management list, even under All.
  switch (filter.tab) {
    case ArticleManageTab::All:
      sql = " WHERE a.status IN (?, ?)";
      args.insert(args.end(), {kPublished, kOffline});
      break;
    case ArticleManageTab::Offline:
      sql = " WHERE a.status = ?";
      args.emplace_back(kOffline);
      break;
    case ArticleManageTab::Recommended:
      // Offline articles keep their is_recommend value, so the published status has to be required
      // as well.
      sql = " WHERE a.status = ? AND a.is_recommend = 1";
      args.emplace_back(kPublished);
      break;
    case ArticleManageTab::Published:
      sql = " WHERE a.status = ?";
      args.emplace_back(kPublished);
      break;
  }
  // Tests whether an author was given, not its value: a user id of 0 still filters.
  if (filter.userID) {
    sql += " AND a.user_id = ?";
    args.emplace_back(*filter.userID);
  }
  // The tab has already fixed the status, so only the title pattern is passed on.
  return sql + statusAndTitleConditions(std::nullopt, filter.titlePattern, args);
}

Result<int64_t> countArticles(SqlRunner& db, const std::string& where, const SqlArgs& args) {
  // Declares the same alias a that the shared conditions use, but needs no author join for
  // counting.
  return countRows(db, "SELECT COUNT(*) FROM vt_articles a" + where, args);
}

}  // namespace

Result<int64_t> countArticlesForAudit(SqlRunner& db, const ArticleAuditFilter& filter) {
  SqlArgs args;
  const std::string where = auditWhere(filter, args);
  return countArticles(db, where, args);
}

Result<std::vector<ArticleEntry>> listArticlesForAudit(SqlRunner& db, const ArticleAuditFilter& filter, int64_t limit,
                                                       int64_t offset) {
  SqlArgs args;
  const std::string where = auditWhere(filter, args);
  // Limit and offset go in after the filter's arguments because their placeholders stand last in
  // the SQL.
  args.emplace_back(limit);
  args.emplace_back(offset);
  return articleEntries(db, authoredSelect() + where + " ORDER BY a.created_at DESC, a.id DESC LIMIT ? OFFSET ?", args);
}

Result<int64_t> approvePendingArticle(SqlRunner& db, int64_t articleID, const std::string& html, int64_t auditorID,
                                      int64_t now) {
  // If two moderators decide the same article, the first update moves it out of pending and the
  // second matches no row. A reject reason left from an earlier round is cleared.
  return db.UpdatePrepared(
      "UPDATE vt_articles SET status = ?, content_html = ?, published_at = ?, auditor_id = ?, audited_at = ?, "
      "reject_reason = NULL, updated_at = ? WHERE id = ? AND status = ?",
      {kPublished, html, now, auditorID, now, now, articleID, kPending});
}

Result<int64_t> rejectPendingArticle(SqlRunner& db, int64_t articleID, const std::string& reason, int64_t auditorID,
                                     int64_t now) {
  // content_html and published_at are not touched by a rejection.
  return db.UpdatePrepared(
      "UPDATE vt_articles SET status = ?, reject_reason = ?, auditor_id = ?, audited_at = ?, updated_at = ? "
      "WHERE id = ? AND status = ?",
      {kRejected, reason, auditorID, now, now, articleID, kPending});
}

Result<std::vector<int64_t>> pendingTagIDsOfArticle(SqlRunner& db, int64_t articleID) {
  // DISTINCT keeps a tag linked twice to the article from being returned twice.
  auto rows = db.GetAllPrepared(
      "SELECT DISTINCT t.id FROM vt_article_tag_rel r INNER JOIN vt_tags t ON t.id = r.tag_id "
      "WHERE r.article_id = ? AND t.status = ? ORDER BY t.id",
      {articleID, kTagPending});
  if (!rows) return std::unexpected(rows.error());
  std::vector<int64_t> ids;
  ids.reserve(rows->size());
  for (const Row& row : *rows) ids.push_back(toInt64(row.at("id")));
  return ids;
}

Result<int64_t> enablePendingTag(SqlRunner& db, int64_t tagID) {
  // A tag that is no longer pending is left alone, so a tag in some other state is not switched on
  // by an approval.
  return db.UpdatePrepared("UPDATE vt_tags SET status = ? WHERE id = ? AND status = ?",
                           {kTagEnabled, tagID, kTagPending});
}

Result<int64_t> countArticlesForManagement(SqlRunner& db, const ArticleManageFilter& filter) {
  SqlArgs args;
  const std::string where = manageWhere(filter, args);
  return countArticles(db, where, args);
}

Result<std::vector<ArticleEntry>> listArticlesForManagement(SqlRunner& db, const ArticleManageFilter& filter,
                                                            int64_t limit, int64_t offset) {
  SqlArgs args;
  const std::string where = manageWhere(filter, args);
  args.emplace_back(limit);
  args.emplace_back(offset);
  return articleEntries(db, authoredSelect() + where + " ORDER BY a.published_at DESC, a.id DESC LIMIT ? OFFSET ?",
                        args);
}

Result<int64_t> takeArticleOffline(SqlRunner& db, int64_t articleID, int64_t now) {
  // published_at and is_recommend stay as they are; only the status and the update time change.
  return db.UpdatePrepared("UPDATE vt_articles SET status = ?, updated_at = ? WHERE id = ? AND status = ?",
                           {kOffline, now, articleID, kPublished});
}

Result<int64_t> toggleArticleRecommend(SqlRunner& db, int64_t articleID, int64_t now) {
  // Subtracting from 1 flips the flag inside the database: 1 becomes 0 and 0 becomes 1, with no
  // earlier read that could be out of date.
  return db.UpdatePrepared(
      "UPDATE vt_articles SET is_recommend = 1 - is_recommend, updated_at = ? WHERE id = ? AND status = ?",
      {now, articleID, kPublished});
}

Result<int64_t> deactivateArticleEmbeddings(SqlRunner& db, int64_t articleID, int64_t now) {
  // Has no locale condition, so the vectors of all the article's locales are switched off
  // together.
  return db.UpdatePrepared("UPDATE vt_article_embeddings SET active = 0, updated_at = ? WHERE article_id = ?",
                           {now, articleID});
}

}  // namespace vt::stores
