#pragma once
// How the article stores select and read article rows (alias a; author u, ready cover f).
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "db/sql_runner.h"
#include "platform/base/value.h"
#include "stores/articles/article_record.h"

namespace vt::stores {

// Every column but the two bodies.
inline constexpr const char* kArticleListColumns =
    "a.id, a.user_id, a.title, a.summary, a.cover_file_id, a.content_format, a.status, a.is_recommend, "
    "a.view_count, a.like_count, a.dislike_count, a.published_at, a.created_at, a.updated_at, a.reject_reason, "
    "a.auditor_id, a.audited_at";
inline constexpr const char* kArticleBodyColumns = "a.content_raw, a.content_html";
// The author's name as `author`.
inline constexpr const char* kArticleAuthorColumn = "IFNULL(u.username, '') AS author";
inline constexpr const char* kArticleAuthorJoin = " LEFT JOIN vt_users u ON u.id = a.user_id";
// The ready cover's object key as `cover_key`.
inline constexpr const char* kArticleCoverColumn = "f.object_key AS cover_key";
inline constexpr const char* kArticleCoverJoin =
    " LEFT JOIN vt_item_files f ON f.id = a.cover_file_id AND LOWER(TRIM(f.status)) = 'ready'";

// Columns left out of the statement keep the record's defaults.
ArticleRecord articleFromRow(const Row& row);
ArticleEntry articleEntryFromRow(const Row& row);

// " AND ..." conditions on one status (none: any) and a LIKE pattern on the title (empty: any,
// else used as given), their values appended to args.
std::string statusAndTitleConditions(const std::optional<int64_t>& status, const std::string& titlePattern,
                                     db::SqlArgs& args);

Result<std::vector<ArticleEntry>> articleEntries(db::SqlRunner& db, const std::string& sql, const db::SqlArgs& args);

}  // namespace vt::stores
