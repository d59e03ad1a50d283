#pragma once
// A signed-in member's favourite articles: the toggle on the article page and the batch removal
// of the favourites list.
#include <cstddef>

#include "platform/http/handler.h"

namespace vt::articles {

inline constexpr size_t kArticleFavoriteBodyMaxBytes = 4096;
inline constexpr size_t kArticleFavoritesRemoveBodyMaxBytes = 8192;
// Favourites one removal takes: the first distinct ids of the list.
inline constexpr size_t kArticleFavoritesRemoveMaxIDs = 200;

void HandleAPIArticleFavorite(http::Request& req, http::Response& res);             // POST /api/article/favorite
void HandleAPIUserArticleFavoritesRemove(http::Request& req, http::Response& res);  // POST /api/user/article-favorites/remove

}  // namespace vt::articles
