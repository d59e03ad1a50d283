#pragma once
// The member's own article lists in the user centre: their articles in every status but deleted,
// and the articles they favoured; 10 rows a page.
#include <string_view>

#include "core/route/route_context.h"
#include "platform/http/request.h"
#include "platform/http/response.h"

namespace vt::articles {

// Query values holding `status` and `q`, each trimmed and only when not empty.
http::Values userCenterArticlesQuery(std::string_view status, std::string_view q);

// GET /user/articles
void HandleUserArticles(http::Request& req, http::Response& res, const core::MemberContext& ctx);
// GET /user/article-favorites
void HandleUserArticleFavorites(http::Request& req, http::Response& res, const core::MemberContext& ctx);

}  // namespace vt::articles
