#pragma once
// Adding and removing a member's favourite item or article, each a single statement (a toggle that
// adds, two); a failed write is reported, never answered as done.
#include <cstdint>

#include "db/database.h"
#include "platform/base/error.h"
#include "stores/votes/favorite_rows.h"

namespace vt::services {

using stores::FavoriteTarget;

enum class FavoriteAction { Add, Remove, Toggle };

// Whether the target is a favourite once the action is done.
[[nodiscard]] Result<bool> applyFavorite(db::Database& db, FavoriteTarget target, int64_t userID, int64_t targetID,
                                         FavoriteAction action);

}  // namespace vt::services
