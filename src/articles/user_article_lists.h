#pragma once
// The member's own article lists in the user centre: their articles in every status but deleted,
// and the articles they favoured; 10 rows a page.
#include <string_view>

#include "platform/http/handler.h"

namespace vt::articles {

// Query values holding `status` and `q`, each trimmed and only when not empty.
http::Values userCenterArticlesQuery(std::string_view status, std::string_view q);

void HandleUserArticles(http::Request& req, http::Response& res);          // GET /user/articles
void HandleUserArticleFavorites(http::Request& req, http::Response& res);  // GET /user/article-favorites

}  // namespace vt::articles
