#include "services/votes/favorite_toggle.h"

#include <ctime>

#include "db/transaction.h"
#include "services/votes/vote_toggle.h"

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

Result<bool> applyFavorite(Database& db, FavoriteTarget target, int64_t userID, int64_t targetID,
                           FavoriteAction action) {
  const int64_t ids[] = {targetID};
  if (action == FavoriteAction::Remove) {
    auto removed = stores::deleteFavorites(db, target, userID, ids);
    if (!removed) return std::unexpected(removed.error());
    return false;
  }
  bool favorite = false;
  Status done = withTransaction(db, [&](Transaction& tx) -> Status {
    auto held = stores::isFavorite(tx, target, userID, targetID);
    if (!held) return std::unexpected(held.error());
    if (*held && action == FavoriteAction::Toggle) {
      auto removed = stores::deleteFavorites(tx, target, userID, ids);
      if (!removed) return std::unexpected(removed.error());
      favorite = false;
      return {};
    }
    favorite = true;
    return *held ? Status{} : addFavorite(tx, target, userID, targetID);
  });
  if (!done) return std::unexpected(done.error());
  return favorite;
}

}  // namespace vt::services
