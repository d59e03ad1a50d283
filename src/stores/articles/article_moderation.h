#pragma once
// The back office's reads and writes of articles: the audit list and page, the decisions on a
// pending article, the pending tags an approval enables, and the management list of published
// and offline articles with its offline and recommend switches.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "db/sql_runner.h"
#include "platform/base/error.h"
#include "stores/articles/article_record.h"

namespace vt::stores {

// The audit list's conditions: a status (none: every status) and a LIKE pattern on the title
// (empty: none), used as given.
struct ArticleAuditFilter {
  std::optional<int64_t> status;
  std::string titlePattern;
};

[[nodiscard]] Result<int64_t> countArticlesForAudit(db::SqlRunner& db, const ArticleAuditFilter& filter);
// Newest first, with authors, without bodies.
[[nodiscard]] Result<std::vector<ArticleEntry>> listArticlesForAudit(db::SqlRunner& db,
                                                                     const ArticleAuditFilter& filter, int64_t limit,
                                                                     int64_t offset);

// A pending article becomes published with its rendered body; the rows changed (0 when it is
// missing or no longer pending: a draft, deleted or decided article never moves here).
[[nodiscard]] Result<int64_t> approvePendingArticle(db::SqlRunner& db, int64_t articleID, const std::string& html,
                                                    int64_t auditorID, int64_t now);
// A pending article becomes rejected with the reason; the rows changed, as above.
[[nodiscard]] Result<int64_t> rejectPendingArticle(db::SqlRunner& db, int64_t articleID, const std::string& reason,
                                                   int64_t auditorID, int64_t now);

// The registry tags of the article that still wait for approval (status 2), each once.
[[nodiscard]] Result<std::vector<int64_t>> pendingTagIDsOfArticle(db::SqlRunner& db, int64_t articleID);
// Enables the tag while it is still pending; the rows changed.
[[nodiscard]] Result<int64_t> enablePendingTag(db::SqlRunner& db, int64_t tagID);

enum class ArticleManageTab { Published, Recommended, Offline, All };

// The management list's conditions: the tab, an author (none: any) and a LIKE pattern on the
// title (empty: none), used as given.
struct ArticleManageFilter {
  ArticleManageTab tab = ArticleManageTab::Published;
  std::optional<int64_t> userID;
  std::string titlePattern;
};

[[nodiscard]] Result<int64_t> countArticlesForManagement(db::SqlRunner& db, const ArticleManageFilter& filter);
// Newest publication first, with authors, without bodies.
[[nodiscard]] Result<std::vector<ArticleEntry>> listArticlesForManagement(db::SqlRunner& db,
                                                                          const ArticleManageFilter& filter,
                                                                          int64_t limit, int64_t offset);

// A published article goes offline; the rows changed (0 when it is not published).
[[nodiscard]] Result<int64_t> takeArticleOffline(db::SqlRunner& db, int64_t articleID, int64_t now);
// Flips the recommendation of a published article; the rows changed (0 when it is not published).
[[nodiscard]] Result<int64_t> toggleArticleRecommend(db::SqlRunner& db, int64_t articleID, int64_t now);
// The article's embedding vectors stop being served.
[[nodiscard]] Result<int64_t> deactivateArticleEmbeddings(db::SqlRunner& db, int64_t articleID, int64_t now);

}  // namespace vt::stores
