#pragma once
// Reads of articles: one article for its page, its author or the back office, and the public and
// author's lists.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "db/sql_runner.h"
#include "stores/articles/article_record.h"

namespace vt::stores {

[[nodiscard]] Result<std::optional<ArticleRecord>> findArticle(db::SqlRunner& db, int64_t articleID);
// With the author's name and the ready cover's object key.
[[nodiscard]] Result<std::optional<ArticleEntry>> findArticleEntry(db::SqlRunner& db, int64_t articleID);
// The article only when userID wrote it.
[[nodiscard]] Result<std::optional<ArticleRecord>> findAuthorArticle(db::SqlRunner& db, int64_t articleID,
                                                                     int64_t userID);
// The status of the author's article; none when userID did not write it.
[[nodiscard]] Result<std::optional<ArticleStatus>> readAuthorArticleStatus(db::SqlRunner& db, int64_t articleID,
                                                                           int64_t userID);
// The same, the row locked until the transaction ends, so its status holds while it is saved.
[[nodiscard]] Result<std::optional<ArticleStatus>> lockAuthorArticleStatus(db::SqlRunner& tx, int64_t articleID,
                                                                           int64_t userID);
[[nodiscard]] Result<std::optional<ArticleStatus>> readArticleStatus(db::SqlRunner& db, int64_t articleID);

struct ArticleVoteFigures {
  int64_t likeCount = 0;
  int64_t dislikeCount = 0;
};
[[nodiscard]] Result<std::optional<ArticleVoteFigures>> readArticleVoteFigures(db::SqlRunner& db, int64_t articleID);

// The public list: published articles, optionally only recommended ones, carrying an enabled tag
// and matching a LIKE pattern (used as given, escaped by the caller) in title or summary.
struct PublicArticleFilter {
  bool recommendedOnly = false;
  std::string tagKey{};       // empty: any
  std::string textPattern{};  // empty: any
};
[[nodiscard]] Result<int64_t> countPublicArticles(db::SqlRunner& db, const PublicArticleFilter& filter);
// Recommended first, then the newest publication.
[[nodiscard]] Result<std::vector<ArticleEntry>> listPublicArticles(db::SqlRunner& db, const PublicArticleFilter& filter,
                                                                   int64_t limit, int64_t offset);
// Published articles carrying the enabled tag, the newest publication first (then the highest id).
[[nodiscard]] Result<std::vector<ArticleEntry>> listTaggedArticles(db::SqlRunner& db, const std::string& tagKey,
                                                                   int64_t limit);
// The articles of the ids in any status, with authors and covers, in no particular order.
[[nodiscard]] Result<std::vector<ArticleEntry>> listArticlesByIDs(db::SqlRunner& db, const std::vector<int64_t>& ids);
// Published articles whose title or summary matches the LIKE pattern (used as given), in the
// locale's translation where it is not blank and else the article's own; the title and summary
// returned are the matched ones. The newest publication first.
[[nodiscard]] Result<std::vector<ArticleRecord>> searchPublishedArticles(db::SqlRunner& db, const std::string& locale,
                                                                         const std::string& pattern, int64_t limit);
// The newest published articles for the side lists, without covers.
[[nodiscard]] Result<std::vector<ArticleEntry>> listLatestArticles(db::SqlRunner& db, bool recommendedOnly,
                                                                   int64_t limit);

// The author's own list: every status but deleted, optionally one status and a LIKE pattern on
// the title (used as given).
struct AuthorArticleFilter {
  int64_t userID = 0;
  std::optional<int64_t> status{};
  std::string titlePattern{};  // empty: any
};
[[nodiscard]] Result<int64_t> countAuthorArticles(db::SqlRunner& db, const AuthorArticleFilter& filter);
// The latest change first, with covers.
[[nodiscard]] Result<std::vector<ArticleEntry>> listAuthorArticles(db::SqlRunner& db, const AuthorArticleFilter& filter,
                                                                   int64_t limit, int64_t offset);

}  // namespace vt::stores
