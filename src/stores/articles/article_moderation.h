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

namespace vt::stores {

// The audit list's conditions: a status (none: every status) and a LIKE pattern on the title
// (empty: none), used as given.
struct ArticleAuditFilter {
  std::optional<int64_t> status;
  std::string titlePattern;
};

struct ArticleAuditRow {
  int64_t id = 0;
  std::string title;
  int64_t status = 0;
  int64_t contentFormat = 0;
  int64_t createdAt = 0;
  std::string author;  // empty when the account is gone
};

[[nodiscard]] Result<int64_t> countArticlesForAudit(SqlRunner& db, const ArticleAuditFilter& filter);
// Newest first.
[[nodiscard]] Result<std::vector<ArticleAuditRow>> listArticlesForAudit(SqlRunner& db, const ArticleAuditFilter& filter,
                                                                        int64_t limit, int64_t offset);

// One article as the audit page shows it, in any status.
struct ArticleAuditRecord {
  int64_t id = 0;
  int64_t userID = 0;
  std::string author;
  std::string title;
  std::string summary;
  int64_t contentFormat = 0;
  std::string contentRaw;
  std::string contentHtml;
  int64_t status = 0;
  std::string rejectReason;  // empty when none was given
  int64_t createdAt = 0;
  int64_t updatedAt = 0;
  int64_t publishedAt = 0;
  int64_t auditedAt = 0;
};

[[nodiscard]] Result<std::optional<ArticleAuditRecord>> loadArticleForAudit(SqlRunner& db, int64_t articleID);

// A pending article becomes published with its rendered body; the rows changed (0 when it is
// missing or no longer pending: a draft, deleted or decided article never moves here).
[[nodiscard]] Result<int64_t> approvePendingArticle(SqlRunner& db, int64_t articleID, const std::string& html,
                                                    int64_t auditorID, int64_t now);
// A pending article becomes rejected with the reason; the rows changed, as above.
[[nodiscard]] Result<int64_t> rejectPendingArticle(SqlRunner& db, int64_t articleID, const std::string& reason,
                                                   int64_t auditorID, int64_t now);

// The registry tags of the article that still wait for approval (status 2), each once.
[[nodiscard]] Result<std::vector<int64_t>> pendingTagIDsOfArticle(SqlRunner& db, int64_t articleID);
// Enables the tag while it is still pending; the rows changed.
[[nodiscard]] Result<int64_t> enablePendingTag(SqlRunner& db, int64_t tagID);

enum class ArticleManageTab { Published, Recommended, Offline, All };

// The management list's conditions: the tab, an author (none: any) and a LIKE pattern on the
// title (empty: none), used as given.
struct ArticleManageFilter {
  ArticleManageTab tab = ArticleManageTab::Published;
  std::optional<int64_t> userID;
  std::string titlePattern;
};

struct ArticleManageRow {
  int64_t id = 0;
  std::string title;
  int64_t status = 0;
  bool recommended = false;
  int64_t contentFormat = 0;
  int64_t publishedAt = 0;
  int64_t viewCount = 0;
  int64_t userID = 0;
  std::string ownerName;  // empty when the account is gone
};

[[nodiscard]] Result<int64_t> countArticlesForManagement(SqlRunner& db, const ArticleManageFilter& filter);
// Newest publication first.
[[nodiscard]] Result<std::vector<ArticleManageRow>> listArticlesForManagement(SqlRunner& db,
                                                                              const ArticleManageFilter& filter,
                                                                              int64_t limit, int64_t offset);

// A published article goes offline; the rows changed (0 when it is not published).
[[nodiscard]] Result<int64_t> takeArticleOffline(SqlRunner& db, int64_t articleID, int64_t now);
// Flips the recommendation of a published article; the rows changed (0 when it is not published).
[[nodiscard]] Result<int64_t> toggleArticleRecommend(SqlRunner& db, int64_t articleID, int64_t now);
// The article's embedding vectors stop being served.
[[nodiscard]] Result<int64_t> deactivateArticleEmbeddings(SqlRunner& db, int64_t articleID, int64_t now);

}  // namespace vt::stores
