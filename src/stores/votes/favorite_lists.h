#pragma once
// A member's favourite items as the user centre lists them.
#include <cstdint>
#include <string>
#include <vector>

#include "db/sql_runner.h"
#include "platform/base/error.h"
#include "stores/items/item_heading.h"
#include "stores/shared/day_counts.h"

namespace vt::stores {

// Favourites whose item still exists.
[[nodiscard]] Result<int64_t> countFavoriteItems(db::SqlRunner& db, int64_t userID);
struct FavoriteItemEntry {
  ItemHeading item;
  std::string favDay;  // the favourite's day, "YYYY-MM-DD"
};
// Newest first.
[[nodiscard]] Result<std::vector<FavoriteItemEntry>> listFavoriteItems(db::SqlRunner& db, int64_t userID, int64_t limit,
                                                                       int64_t offset);

// Items made favourites per day within [start, end].
[[nodiscard]] Result<std::vector<DayCount>> countItemFavoritesPerDay(db::SqlRunner& db, int64_t start, int64_t end);

struct FavoriteArticleEntry {
  int64_t articleID = 0;
  int64_t createdAt = 0;  // of the favourite
  std::string favHuman;   // its day, "YYYY-MM-DD"
  std::string title;      // empty, with status 0, when the article is gone
  int64_t status = 0;
  std::string username;
  std::string coverKey;  // the ready cover's object key, or empty
};
// Newest first, also favourites whose article is gone.
[[nodiscard]] Result<std::vector<FavoriteArticleEntry>> listFavoriteArticles(db::SqlRunner& db, int64_t userID,
                                                                             int64_t limit, int64_t offset);

}  // namespace vt::stores
