#include "services/votes/favorite_toggle.h"

#include <ctime>

namespace vt::services {

using namespace db;

namespace {

// A rival request that added the same row first leaves it a favourite, as this one wanted.
Status addFavorite(SqlRunner& db, FavoriteTarget target, int64_t userID, int64_t targetID) {
  Status st = stores::insertFavorite(db, target, userID, targetID, static_cast<int64_t>(std::time(nullptr)));
  if (!st && st.error().condition == DbCondition::DuplicateKey) return {};
  return st;
}

}  // namespace

// Each action is one statement, a toggle two when it adds: no transaction, no read first. A toggle
// removes first; the row it removed was a favourite until then, so it is none now. Removing
// nothing, it adds.
Result<bool> applyFavorite(Database& db, FavoriteTarget target, int64_t userID, int64_t targetID,
                           FavoriteAction action) {
  if (action != FavoriteAction::Add) {
    const int64_t ids[] = {targetID};
    auto removed = stores::deleteFavorites(db, target, userID, ids);
    if (!removed) return std::unexpected(removed.error());
    if (action == FavoriteAction::Remove || *removed > 0) return false;
  }
  if (Status added = addFavorite(db, target, userID, targetID); !added) return std::unexpected(added.error());
  return true;
}

}  // namespace vt::services
