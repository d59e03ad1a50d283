#pragma once
// Members' favourite items and articles: one row per member and target.
#include <cstdint>
#include <span>

#include "db/sql_runner.h"
#include "platform/base/error.h"
#include "stores/shared/mark_rows.h"

namespace vt::stores {

enum class FavoriteTarget { Item, Article };

// The member's favourite of the target (targetID 0: every favourite) as rows of `mark`.
MarkRows favoriteMarkRows(FavoriteTarget target, int64_t userID, int64_t targetID, int mark);
[[nodiscard]] Status insertFavorite(db::SqlRunner& db, FavoriteTarget target, int64_t userID, int64_t targetID,
                                    int64_t now);
// Rows removed.
[[nodiscard]] Result<int64_t> deleteFavorites(db::SqlRunner& db, FavoriteTarget target, int64_t userID,
                                              std::span<const int64_t> targetIDs);
[[nodiscard]] Result<int64_t> countFavorites(db::SqlRunner& db, FavoriteTarget target, int64_t userID);

}  // namespace vt::stores
