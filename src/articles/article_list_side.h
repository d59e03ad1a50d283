#pragma once
// The article list's tag cloud and its two sidebars of recommended and latest articles.
#include <string_view>

#include "db/sql_runner.h"
#include "platform/base/value.h"

namespace vt::articles {

inline constexpr int kArticleTagCloudSize = 30;
inline constexpr int kArticleSidebarSize = 10;

// Enabled tags with published articles, most used first (Key, Label, Count, Active, URL); each
// link keeps the tab (unless "latest") and the search.
[[nodiscard]] Result<List> articleBrowseTagCloud(db::SqlRunner& db, std::string_view tagKey, std::string_view tab,
                                                 std::string_view q);

// The newest published articles, recommended ones or all (ID, Title, Author, ViewCount,
// LikeCount, DetailURL under `refSecret`).
[[nodiscard]] Result<List> articleBrowseSidebar(db::SqlRunner& db, bool recommendedOnly, std::string_view refSecret);

}  // namespace vt::articles
