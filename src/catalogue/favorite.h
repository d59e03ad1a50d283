#pragma once
// POST /api/item/favorite: a signed-in visitor adds, toggles or removes an item favourite and
// gets the resulting state.
#include <cstddef>

#include "core/route/route_context.h"
#include "platform/http/handler.h"

namespace vt::catalogue {

// The largest body the route takes (declared on the route).
inline constexpr size_t kFavoriteBodyMaxBytes = 4096;

void HandleAPIItemFavorite(http::Request& req, http::Response& res, const core::MemberContext& ctx);

}  // namespace vt::catalogue
