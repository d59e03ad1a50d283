/*
 * Reads articles for public pages, for their authors and by id, from bare status values up to
 * entries with author and cover. Filtered reads build their conditions in publicWhere or
 * authorWhere, which append arguments in placeholder order, and the list and count functions share
 * them. Single-row reads return an empty optional when nothing matches and keep that apart from a
 * database error. Visibility depends on the function chosen: the public lists require the
 * published status, while lookups by id alone return an article in any status, so their callers
 * must check it.
 */
#include "stores/articles/article_reads.h"

#include "db/convert.h"
#include "stores/articles/article_rows.h"
#include "stores/shared/row_count.h"
#include "stores/shared/row_fields.h"
#include "stores/sql_text.h"

namespace vt::stores {

using namespace vt::db;

namespace {

constexpr int64_t kPublishedArticle = static_cast<int64_t>(ArticleStatus::Published);
constexpr int64_t kDeleted = static_cast<int64_t>(ArticleStatus::Deleted);
constexpr int64_t kEnabledTag = 1;

// Body columns are added only for single-article reads; the lists go without them.
std::string fullColumns() { return std::string(kArticleListColumns) + ", " + kArticleBodyColumns; }

// The list columns with author and cover, FROM and joins included.
std::string entrySelect() {
  return std::string("SELECT ") + kArticleListColumns + ", " + kArticleAuthorColumn + ", " + kArticleCoverColumn +
         " FROM vt_articles a" + kArticleAuthorJoin + kArticleCoverJoin;
}

// The statement must select the columns articleFromRow reads, from a table aliased as the column
// lists expect.
Result<std::optional<ArticleRecord>> oneArticle(SqlRunner& db, const std::string& sql, const SqlArgs& args) {
  auto row = db.GetRowPrepared(sql, args);
  if (!row) return std::unexpected(row.error());
  if (!*row) return std::optional<ArticleRecord>();
  return articleFromRow(**row);
}

Result<std::optional<ArticleStatus>> oneStatus(SqlRunner& db, const std::string& sql, const SqlArgs& args) {
  auto status = db.GetOnePrepared(sql, args);
  if (!status) return std::unexpected(status.error());
  // A null value is taken as no such article, so absence never turns into status 0.
  if (status->isNull()) return std::optional<ArticleStatus>();
  return static_cast<ArticleStatus>(toInt64(*status));
}

// Arguments must be added in the order their question marks appear. With tagKey "cpp" and
// textPattern "%sql%" and no recommendation filter, args ends up as published, "cpp", 1, "%sql%",
// "%sql%".
std::string publicWhere(const PublicArticleFilter& filter, SqlArgs& args) {
  std::string sql = " WHERE a.status = ?";
  args.emplace_back(kPublishedArticle);
  if (filter.recommendedOnly) sql += " AND a.is_recommend = 1";
  // EXISTS tests for the tag without joining its rows, so an article appears once and is counted
  // once even if several relation rows match. A tag that is not enabled matches nothing.
  if (!filter.tagKey.empty()) {
    sql +=
        " AND EXISTS (SELECT 1 FROM vt_article_tag_rel r INNER JOIN vt_tags g ON g.id = r.tag_id "
        "WHERE r.article_id = a.id AND g.tag_key = ? AND g.status = ?)";
    args.emplace_back(filter.tagKey);
    args.emplace_back(kEnabledTag);
  }
  if (!filter.textPattern.empty()) {
    // The parentheses matter: AND binds tighter than OR, so without them a summary match would let
    // unpublished articles through.
    sql += " AND (a.title LIKE ? OR a.summary LIKE ?)";
    args.emplace_back(filter.textPattern);
    args.emplace_back(filter.textPattern);
  }
  return sql;
}

// Deleted articles are excluded before the optional status is applied, so asking for the deleted
// status finds nothing.
std::string authorWhere(const AuthorArticleFilter& filter, SqlArgs& args) {
  std::string sql = " WHERE a.user_id = ? AND a.status <> ?";
  args.emplace_back(filter.userID);
  args.emplace_back(kDeleted);
  return sql + statusAndTitleConditions(filter.status, filter.titlePattern, args);
}

}  // namespace

Result<std::optional<ArticleRecord>> findArticle(SqlRunner& db, int64_t articleID) {
  // No status condition: drafts and deleted articles are returned too.
  return oneArticle(db, "SELECT " + fullColumns() + " FROM vt_articles a WHERE a.id = ?", {articleID});
}

Result<std::optional<ArticleEntry>> findArticleEntry(SqlRunner& db, int64_t articleID) {
  auto row = db.GetRowPrepared("SELECT " + fullColumns() + ", " + kArticleAuthorColumn + ", " + kArticleCoverColumn +
                                   " FROM vt_articles a" + kArticleAuthorJoin + kArticleCoverJoin + " WHERE a.id = ?",
                               {articleID});
  if (!row) return std::unexpected(row.error());
  if (!*row) return std::optional<ArticleEntry>();
  return articleEntryFromRow(**row);
}

Result<std::optional<ArticleRecord>> findAuthorArticle(SqlRunner& db, int64_t articleID, int64_t userID) {
  // Ownership is part of the query, so another user's article looks the same as a missing one.
  return oneArticle(db, "SELECT " + fullColumns() + " FROM vt_articles a WHERE a.id = ? AND a.user_id = ?",
                    {articleID, userID});
}

Result<std::optional<ArticleStatus>> readAuthorArticleStatus(SqlRunner& db, int64_t articleID, int64_t userID) {
  return oneStatus(db, "SELECT status FROM vt_articles WHERE id = ? AND user_id = ?", {articleID, userID});
}

// FOR UPDATE holds the row lock until the transaction ends, so the status cannot change between
// this read and a following write. Call it on an open transaction; with autocommit the lock would
// be gone as soon as the statement finished.
Result<std::optional<ArticleStatus>> lockAuthorArticleStatus(SqlRunner& tx, int64_t articleID, int64_t userID) {
  return oneStatus(tx, "SELECT status FROM vt_articles WHERE id = ? AND user_id = ? FOR UPDATE", {articleID, userID});
}

Result<std::optional<ArticleStatus>> readArticleStatus(SqlRunner& db, int64_t articleID) {
  return oneStatus(db, "SELECT status FROM vt_articles WHERE id = ?", {articleID});
}

Result<std::optional<ArticleVoteFigures>> readArticleVoteFigures(SqlRunner& db, int64_t articleID) {
  auto row = db.GetRowPrepared("SELECT like_count, dislike_count FROM vt_articles WHERE id = ?", {articleID});
  if (!row) return std::unexpected(row.error());
  if (!*row) return std::optional<ArticleVoteFigures>{};
  return std::optional<ArticleVoteFigures>{
      ArticleVoteFigures{intField(**row, "like_count"), intField(**row, "dislike_count")}};
}

Result<int64_t> countPublicArticles(SqlRunner& db, const PublicArticleFilter& filter) {
  SqlArgs args;
  // Build the WHERE text first, since that call is what fills args.
  const std::string where = publicWhere(filter, args);
  return countRows(db, "SELECT COUNT(*) FROM vt_articles a" + where, args);
}

Result<std::vector<ArticleEntry>> listPublicArticles(SqlRunner& db, const PublicArticleFilter& filter, int64_t limit,
                                                     int64_t offset) {
  SqlArgs args;
  const std::string where = publicWhere(filter, args);
  args.emplace_back(limit);
  args.emplace_back(offset);
  // Recommended articles come before the rest whatever their date; the publication time orders the
  // articles within each group.
  return articleEntries(
      db, entrySelect() + where + " ORDER BY a.is_recommend DESC, a.published_at DESC LIMIT ? OFFSET ?", args);
}

Result<std::vector<ArticleEntry>> listTaggedArticles(SqlRunner& db, const std::string& tagKey, int64_t limit) {
  SqlArgs args;
  // An empty tagKey drops the tag condition, so the result would then be the latest published
  // articles of any tag.
  const std::string where = publicWhere({.tagKey = tagKey}, args);
  args.emplace_back(limit);
  return articleEntries(db, entrySelect() + where + " ORDER BY a.published_at DESC, a.id DESC LIMIT ?", args);
}

Result<std::vector<ArticleEntry>> listArticlesByIDs(SqlRunner& db, const std::vector<int64_t>& ids) {
  // Returning early avoids an empty IN list, which is not valid MySQL.
  if (ids.empty()) return std::vector<ArticleEntry>();
  const std::string marks = sqlPlaceholders(ids);
  // Neither order nor status is imposed: rows may arrive in a different order than ids, a repeated
  // id gives one entry, and unpublished articles are included. Callers needing the given order
  // must sort the result again.
  return articleEntries(db, entrySelect() + " WHERE a.id IN (" + marks + ")", SqlArgs(ids.begin(), ids.end()));
}

Result<std::vector<ArticleRecord>> searchPublishedArticles(SqlRunner& db, const std::string& locale,
                                                           const std::string& pattern, int64_t limit) {
  // Falls back to the article's own text when the translation is missing or blank: li.title NULL
  // or '  ' gives a.title, while 'Hallo' gives 'Hallo'. The same expression is selected and
  // searched, so a match is found in the text that is returned.
  constexpr const char* kTitle = "IF(TRIM(IFNULL(li.title,'')) <> '', li.title, a.title)";
  constexpr const char* kSummary = "IF(TRIM(IFNULL(li.summary,'')) <> '', li.summary, a.summary)";
  // The locale is tested in the join and not in WHERE, so articles without a translation stay in
  // the result. Its placeholder therefore comes first, ahead of the status and the two patterns.
  auto rows = db.GetAllPrepared(std::string("SELECT a.id, ") + kTitle + " AS title, " + kSummary +
                                    " AS summary, a.published_at, a.view_count FROM vt_articles a "
                                    "LEFT JOIN vt_article_i18n li ON li.article_id = a.id AND li.locale = ? "
                                    "WHERE a.status = ? AND (" +
                                    kTitle + " LIKE ? OR " + kSummary +
                                    " LIKE ?) ORDER BY a.published_at DESC, a.id DESC LIMIT ?",
                                {locale, kPublishedArticle, pattern, pattern, limit});
  if (!rows) return std::unexpected(rows.error());
  std::vector<ArticleRecord> out;
  out.reserve(rows->size());
  // Only five columns were selected, so read no more than id, title, summary, publication time and
  // view count from these records.
  for (const Row& row : *rows) out.push_back(articleFromRow(row));
  return out;
}

Result<std::vector<ArticleEntry>> listLatestArticles(SqlRunner& db, bool recommendedOnly, int64_t limit) {
  // Selects no cover column. The recommendation condition is fixed text without a placeholder, so
  // the arguments are the same in both cases.
  return articleEntries(db,
                        std::string("SELECT ") + kArticleListColumns + ", " + kArticleAuthorColumn +
                            " FROM vt_articles a" + kArticleAuthorJoin + " WHERE a.status = ?" +
                            (recommendedOnly ? " AND a.is_recommend = 1" : "") +
                            " ORDER BY a.published_at DESC LIMIT ?",
                        {kPublishedArticle, limit});
}

Result<int64_t> countAuthorArticles(SqlRunner& db, const AuthorArticleFilter& filter) {
  SqlArgs args;
  const std::string where = authorWhere(filter, args);
  return countRows(db, "SELECT COUNT(*) FROM vt_articles a" + where, args);
}

Result<std::vector<ArticleEntry>> listAuthorArticles(SqlRunner& db, const AuthorArticleFilter& filter, int64_t limit,
                                                     int64_t offset) {
  SqlArgs args;
  // Uses the conditions of countAuthorArticles, so page totals fit the list; limit and offset must
  // be added after them.
  const std::string where = authorWhere(filter, args);
  args.emplace_back(limit);
  args.emplace_back(offset);
  return articleEntries(db, entrySelect() + where + " ORDER BY a.updated_at DESC LIMIT ? OFFSET ?", args);
}

}  // namespace vt::stores
