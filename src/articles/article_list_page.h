#pragma once
// GET /articles: published articles on a latest or recommended tab, filtered by tag and keyword,
// 20 a page, with a tag cloud and two sidebars.
#include "core/route/route_context.h"
#include "platform/http/request.h"
#include "platform/http/response.h"

namespace vt::articles {

inline constexpr int64_t kArticleListPageSize = 20;

void HandleArticleBrowse(http::Request& req, http::Response& res, const core::RouteContext& ctx);

}  // namespace vt::articles
