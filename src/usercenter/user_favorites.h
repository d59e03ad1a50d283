#pragma once
// The member's favourite items: the list page and the batch removal its script calls.
#include <cstdint>
#include <vector>

#include "core/route/route_context.h"
#include "platform/http/handler.h"

namespace vt::usercenter {

inline constexpr size_t kFavoritesRemoveMaxIDs = 200;

// GET /user/favorites: favourites of items that still exist, in any status, newest first.
void HandleUserFavorites(http::Request& req, http::Response& res, const core::MemberContext& ctx);

// POST /api/user/favorites/remove {"item_ids": [...]}: answers {"removed": n}.
void HandleAPIUserFavoritesRemove(http::Request& req, http::Response& res, const core::MemberContext& ctx);

}  // namespace vt::usercenter
