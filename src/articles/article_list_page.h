#pragma once
// GET /articles: published articles on a latest or recommended tab, filtered by tag and keyword,
// 20 a page, with a tag cloud and two sidebars.
#include "platform/http/handler.h"

namespace vt::articles {

inline constexpr int64_t kArticleListPageSize = 20;

void HandleArticleBrowse(http::Request& req, http::Response& res);

}  // namespace vt::articles
