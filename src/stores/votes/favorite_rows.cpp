/*
 * Adds, removes, counts and selects favourites for both kinds of target with shared SQL.
 * favoriteTableOf picks the table and its target column, which are joined into the text, while
 * member and target ids are bound as arguments.
 */
#include "stores/votes/favorite_rows.h"

#include <string>

#include "stores/shared/row_count.h"
#include "stores/sql_text.h"

namespace vt::stores {

using namespace vt::db;

namespace {

struct FavoriteTable {
  std::string_view table, targetColumn;
};

// Both names are fixed literals, as placeholders can't stand for table or column names.
FavoriteTable favoriteTableOf(FavoriteTarget target) {
  return target == FavoriteTarget::Item ? FavoriteTable{"vt_item_favorites", "item_id"}
                                        : FavoriteTable{"vt_article_favorites", "article_id"};
}

}  // namespace

// For an Item, mark 5 and target 42 this gives "SELECT 5 AS mark, item_id AS target FROM
// vt_item_favorites WHERE user_id = ? AND item_id = ?" with the member and 42 as arguments. The
// column aliases let parts from different tables be joined in one union.
MarkRows favoriteMarkRows(FavoriteTarget target, int64_t userID, int64_t targetID, int mark) {
  const FavoriteTable t = favoriteTableOf(target);
  MarkRows rows{"SELECT " + std::to_string(mark) + " AS mark, " + std::string(t.targetColumn) + " AS target FROM " +
                    std::string(t.table) + " WHERE user_id = ?",
                {userID}};
  if (targetID > 0) {
    rows.sql += " AND " + std::string(t.targetColumn) + " = ?";
    rows.args.emplace_back(targetID);
  }
  return rows;
}

Status insertFavorite(SqlRunner& db, FavoriteTarget target, int64_t userID, int64_t targetID, int64_t now) {
  const FavoriteTable t = favoriteTableOf(target);
  auto r = db.InsertPrepared("INSERT INTO " + std::string(t.table) + " (user_id, " + std::string(t.targetColumn) +
                                 ", created_at) VALUES (?, ?, ?)",
                             {userID, targetID, now}, WriteNote::ofViewer(userID));
  if (!r) return std::unexpected(r.error());
  return {};
}

Result<int64_t> deleteFavorites(SqlRunner& db, FavoriteTarget target, int64_t userID,
                                std::span<const int64_t> targetIDs) {
  // An empty list would produce "IN ()", which MySQL rejects.
  if (targetIDs.empty()) return 0;
  const FavoriteTable t = favoriteTableOf(target);
  // The member's id goes first because user_id = ? precedes the target placeholders in both
  // statements below.
  SqlArgs args{userID};
  args.insert(args.end(), targetIDs.begin(), targetIDs.end());
  if (targetIDs.size() == 1) {
    return db.DeletePrepared(
        "DELETE FROM " + std::string(t.table) + " WHERE user_id = ? AND " + std::string(t.targetColumn) + " = ?", args,
        WriteNote::ofViewer(userID));
  }
  // Needs one placeholder per id, as args holds them all. An id given twice removes its row once
  // and counts once.
  return db.DeletePrepared("DELETE FROM " + std::string(t.table) + " WHERE user_id = ? AND " +
                               std::string(t.targetColumn) + " IN (" + sqlPlaceholders(targetIDs) + ")",
                           args, WriteNote::ofViewer(userID));
}

// No join here, so favourites whose target is gone are counted too, unlike in countFavoriteItems.
Result<int64_t> countFavorites(SqlRunner& db, FavoriteTarget target, int64_t userID) {
  return countRows(db, "SELECT COUNT(*) AS c FROM " + std::string(favoriteTableOf(target).table) + " WHERE user_id = ?",
                   {userID});
}

}  // namespace vt::stores
