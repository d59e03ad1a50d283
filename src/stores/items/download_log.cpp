/*
 * Writes one row per download and answers two kinds of question from the log: whether a requester
 * has already fetched an item since some moment, and how many downloads fall in a period. The
 * user_id column separates the requesters: it is NULL for a guest, who is then recognised by
 * address.
 */
#include "stores/items/download_log.h"

#include <string>

#include "stores/shared/row_count.h"

namespace vt::stores {

using namespace vt::db;

Status logDownload(SqlRunner& db, int64_t itemID, std::optional<int64_t> userID, std::string_view ip, int64_t at) {
  // The address is stored for members too, so it alone does not mark a row as a guest's.
  auto logged = db.InsertPrepared("INSERT INTO vt_download_logs (item_id, user_id, ip, created_at) VALUES (?, ?, ?, ?)",
                                  {itemID, userID ? Value(*userID) : Value(), std::string(ip), at});
  if (!logged) return std::unexpected(logged.error());
  return {};
}

// Only the existence of a row matters, not its content. The bound is strict: a download at exactly
// `after` does not count.
Result<bool> memberDownloadedAfter(SqlRunner& db, int64_t itemID, int64_t userID, int64_t after) {
  auto row =
      db.GetRowPrepared("SELECT 1 AS o FROM vt_download_logs WHERE item_id = ? AND user_id = ? AND created_at > ?",
                        {itemID, userID, after});
  if (!row) return std::unexpected(row.error());
  return row->has_value();
}

// Without the NULL test a member's download from the same address would count as the guest's.
Result<bool> guestDownloadedAfter(SqlRunner& db, int64_t itemID, std::string_view ip, int64_t after) {
  auto row = db.GetRowPrepared(
      "SELECT 1 AS o FROM vt_download_logs WHERE item_id = ? AND ip = ? AND created_at > ? AND user_id IS NULL",
      {itemID, std::string(ip), after});
  if (!row) return std::unexpected(row.error());
  return row->has_value();
}

Result<int64_t> countDownloadsSince(SqlRunner& db, int64_t from) {
  return countRows(db, "SELECT COUNT(*) FROM vt_download_logs WHERE created_at >= ?", {from});
}

// Excludes `to`, so adjoining periods share no download.
Result<int64_t> countDownloadsBetween(SqlRunner& db, int64_t from, int64_t to) {
  return countRows(db, "SELECT COUNT(*) FROM vt_download_logs WHERE created_at >= ? AND created_at < ?", {from, to});
}

// BETWEEN includes both ends, so a day's range must end at its last second, not at the next
// midnight. The day text follows the time zone of the database session, and days without downloads
// produce no group.
Result<std::vector<DayCount>> countDownloadsPerDay(SqlRunner& db, int64_t start, int64_t end) {
  return readDayCounts(db,
                       "SELECT FROM_UNIXTIME(created_at, '%Y-%m-%d') AS d, COUNT(*) AS n FROM vt_download_logs "
                       "WHERE created_at BETWEEN ? AND ? GROUP BY d",
                       {start, end});
}

}  // namespace vt::stores
