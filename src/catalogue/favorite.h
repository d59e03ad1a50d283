#pragma once
// POST /api/item/favorite: a signed-in visitor adds, toggles or removes an item favourite and
// gets the resulting state.
#include <cstddef>

#include "platform/http/handler.h"

namespace vt::catalogue {

inline constexpr size_t kFavoriteBodyMaxBytes = 4096;

void HandleAPIItemFavorite(http::Request& req, http::Response& res);

}  // namespace vt::catalogue
