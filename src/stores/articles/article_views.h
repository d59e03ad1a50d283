#pragma once
// The log of counted article views (vt_article_view_logs) and the articles' view counters.
#include <cstdint>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <vector>

#include "db/sql_runner.h"

namespace vt::stores {

struct ArticleView {
  int64_t articleID = 0;
  std::optional<int64_t> userID{};  // none for a guest
  std::string ip{};
  std::string guestKey{};    // a guest's only
  bool newGuestKey = false;  // made for this view: no earlier view can hold it
  int64_t createdAt = 0;
};

// The most views one statement below reads or writes (five parameters each).
inline constexpr std::size_t kArticleViewsPerStatement = 1000;

// The ids among `ids` of articles that exist, their rows locked until the transaction ends: views
// of one article are written by one transaction at a time, in whichever process.
[[nodiscard]] Result<std::set<int64_t>> lockArticlesForViews(db::SqlRunner& tx, const std::set<int64_t>& ids);

// The views of the log counted after `since` on the same article by a visitor of `views` (at most
// kArticleViewsPerStatement of them): a member's by id, a guest's by address or non-empty key (a
// key made for its view is not looked for), in a statement per kind, each on its index.
[[nodiscard]] Result<std::vector<ArticleView>> loggedViewsOfVisitors(db::SqlRunner& db,
                                                                     std::span<const ArticleView> views, int64_t since);

// Adds `views` (at most kArticleViewsPerStatement) to the log in one statement.
[[nodiscard]] Status insertArticleViews(db::SqlRunner& db, std::span<const ArticleView> views);

// Adds `count` views to the article's counter in one statement.
[[nodiscard]] Result<int64_t> addArticleViewCount(db::SqlRunner& db, int64_t articleID, int64_t count);

}  // namespace vt::stores
