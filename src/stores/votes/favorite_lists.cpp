/*
 * Reads a member's favourites a page at a time, joined with the items or articles they point to,
 * and counts new item favourites by day. Items use an inner join and articles left joins, which
 * decides whether a favourite with a deleted target is still listed.
 */
#include "stores/votes/favorite_lists.h"

#include "stores/shared/row_count.h"
#include "stores/shared/row_fields.h"

namespace vt::stores {

using namespace vt::db;

// Uses the same join as listFavoriteItems, so the total agrees with the rows the pages can show.
Result<int64_t> countFavoriteItems(SqlRunner& db, int64_t userID) {
  return countRows(
      db, "SELECT COUNT(*) AS c FROM vt_item_favorites f INNER JOIN vt_items i ON i.id = f.item_id WHERE f.user_id = ?",
      {userID});
}

Result<std::vector<FavoriteItemEntry>> listFavoriteItems(SqlRunner& db, int64_t userID, int64_t limit, int64_t offset) {
  auto rows = db.GetAllPrepared(
      "SELECT i.id, i.item_type, i.title, i.version, i.status, "
      "DATE_FORMAT(FROM_UNIXTIME(f.created_at), '%Y-%m-%d') AS fav_human FROM vt_item_favorites f "
      "INNER JOIN vt_items i ON i.id = f.item_id WHERE f.user_id = ? ORDER BY f.created_at DESC LIMIT ? OFFSET ?",
      {userID, limit, offset});
  if (!rows) return std::unexpected(rows.error());
  std::vector<FavoriteItemEntry> out;
  out.reserve(rows->size());
  for (const Row& row : *rows) out.push_back({itemHeadingFromRow(row), textField(row, "fav_human")});
  return out;
}

// BETWEEN includes both ends. Days are cut in the database session's time zone, and the query
// gives no row for a day without favourites.
Result<std::vector<DayCount>> countItemFavoritesPerDay(SqlRunner& db, int64_t start, int64_t end) {
  return readDayCounts(db,
                       "SELECT FROM_UNIXTIME(created_at, '%Y-%m-%d') AS d, COUNT(*) AS n FROM vt_item_favorites "
                       "WHERE created_at BETWEEN ? AND ? GROUP BY d",
                       {start, end});
}

Result<std::vector<FavoriteArticleEntry>> listFavoriteArticles(SqlRunner& db, int64_t userID, int64_t limit,
                                                               int64_t offset) {
  // The cover's status test belongs in ON, so an article whose cover isn't ready stays listed
  // without a key. The second sort key, article_id, fixes the order of favourites made in the same
  // second, so they don't move between pages.
  auto rows = db.GetAllPrepared(
      "SELECT v.article_id, v.created_at, DATE_FORMAT(FROM_UNIXTIME(v.created_at), '%Y-%m-%d') AS fav_human, a.title, "
      "a.status, u.username, f.object_key AS cover_key FROM vt_article_favorites v "
      "LEFT JOIN vt_articles a ON a.id = v.article_id LEFT JOIN vt_users u ON u.id = a.user_id"
      " LEFT JOIN vt_item_files f ON f.id = a.cover_file_id AND LOWER(TRIM(f.status)) = 'ready' "
      "WHERE v.user_id = ? ORDER BY v.created_at DESC, v.article_id DESC LIMIT ? OFFSET ?",
      {userID, limit, offset});
  if (!rows) return std::unexpected(rows.error());
  std::vector<FavoriteArticleEntry> out;
  out.reserve(rows->size());
  for (const Row& row : *rows) {
    // Values are matched to FavoriteArticleEntry by position. Several neighbours share a type, so
    // reordering the struct's fields would swap them without a compile error.
    out.push_back({intField(row, "article_id"), intField(row, "created_at"), textField(row, "fav_human"),
                   textField(row, "title"), intField(row, "status"), textField(row, "username"),
                   textField(row, "cover_key")});
  }
  return out;
}

}  // namespace vt::stores
