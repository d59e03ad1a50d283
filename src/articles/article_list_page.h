#pragma once
// GET /articles: published articles on a latest or recommended tab, filtered by tag and keyword,
// 20 a page, with a tag cloud and two sidebars.
#include <cstdint>
#include <string_view>

#include "core/route/route_context.h"
#include "platform/http/request.h"
#include "platform/http/response.h"

namespace vt::articles {

inline constexpr int64_t kArticleListPageSize = 20;
// Every query parameter the list reads, its links included: a kept copy of the page is keyed on
// these alone.
inline constexpr std::string_view kArticleListQueryKeys[] = {"tab", "tag", "q", "page"};

void HandleArticleBrowse(http::Request& req, http::Response& res, const core::RouteContext& ctx);

}  // namespace vt::articles
