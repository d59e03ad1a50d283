#pragma once
// A signed-in member's favourite articles: the toggle on the article page and the batch removal
// of the favourites list.
#include <cstddef>

#include "core/route/route_context.h"
#include "platform/http/request.h"
#include "platform/http/response.h"

namespace vt::articles {

// The routes refuse larger bodies with 400 error_invalid_request.
inline constexpr size_t kArticleFavoriteBodyMaxBytes = 4096;
inline constexpr size_t kArticleFavoritesRemoveBodyMaxBytes = 8192;
// Favourites one removal takes: the first distinct ids of the list.
inline constexpr size_t kArticleFavoritesRemoveMaxIDs = 200;

// POST /api/article/favorite
void HandleAPIArticleFavorite(http::Request& req, http::Response& res, const core::MemberContext& ctx);
// POST /api/user/article-favorites/remove
void HandleAPIUserArticleFavoritesRemove(http::Request& req, http::Response& res, const core::MemberContext& ctx);

}  // namespace vt::articles
