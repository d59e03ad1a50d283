/*
 * Maps article rows onto records by column name and builds the optional conditions of a list
 * statement. articleEntries runs a caller's complete SQL and passes each row through
 * articleEntryFromRow, which fills the article with articleFromRow and adds the two joined texts.
 * The names read here must match the columns and aliases of the select lists in the header, so a
 * renamed one has to change in both.
 */
#include "stores/articles/article_rows.h"

#include "db/convert.h"
#include "stores/shared/row_fields.h"

namespace vt::stores {

using namespace vt::db;

// The status is a plain cast of the stored number, so 2 becomes Published; is_recommend is true
// only at exactly 1.
ArticleRecord articleFromRow(const Row& row) {
  return ArticleRecord{.id = intField(row, "id"),
                       .userID = intField(row, "user_id"),
                       .title = textField(row, "title"),
                       .summary = textField(row, "summary"),
                       .coverFileID = intField(row, "cover_file_id"),
                       .contentFormat = intField(row, "content_format"),
                       .contentRaw = textField(row, "content_raw"),
                       .contentHtml = textField(row, "content_html"),
                       .status = static_cast<ArticleStatus>(intField(row, "status")),
                       .recommended = intField(row, "is_recommend") == 1,
                       .viewCount = intField(row, "view_count"),
                       .likeCount = intField(row, "like_count"),
                       .dislikeCount = intField(row, "dislike_count"),
                       .publishedAt = intField(row, "published_at"),
                       .createdAt = intField(row, "created_at"),
                       .updatedAt = intField(row, "updated_at"),
                       .rejectReason = textField(row, "reject_reason"),
                       .auditorID = intField(row, "auditor_id"),
                       .auditedAt = intField(row, "audited_at")};
}

ArticleEntry articleEntryFromRow(const Row& row) {
  return ArticleEntry{
      .article = articleFromRow(row), .author = textField(row, "author"), .coverKey = textField(row, "cover_key")};
}

// Each condition is added together with its value, status before title, so placeholders and args
// stay in step. Values for placeholders earlier in the statement must already be in args. Status 2
// with pattern "%tea%" gives " AND a.status = ? AND a.title LIKE ?" and appends 2, then the
// pattern.
std::string statusAndTitleConditions(const std::optional<int64_t>& status, const std::string& titlePattern,
                                     SqlArgs& args) {
  std::string sql;
  if (status) {
    sql += " AND a.status = ?";
    args.emplace_back(*status);
  }
  if (!titlePattern.empty()) {
    sql += " AND a.title LIKE ?";
    args.emplace_back(titlePattern);
  }
  return sql;
}

Result<std::vector<ArticleEntry>> articleEntries(SqlRunner& db, const std::string& sql, const SqlArgs& args) {
  auto rows = db.GetAllPrepared(sql, args);
  if (!rows) return std::unexpected(rows.error());
  // The rows keep the order of the statement; no rows give an empty list, not an error.
  std::vector<ArticleEntry> out;
  out.reserve(rows->size());
  for (const Row& row : *rows) out.push_back(articleEntryFromRow(row));
  return out;
}

}  // namespace vt::stores
