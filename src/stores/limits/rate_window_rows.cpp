/*
 * Keeps one row per window and caller with two times that each use pushes forward, one for each
 * limit. Charging compares both times with now and moves them in a single statement, refunding
 * moves them back by the same steps, and the wait is worked out from the same comparison without
 * counting a use. All calls for a window must pass the same spans in the same order, since the row
 * stores only the resulting times.
 */
#include "stores/limits/rate_window_rows.h"

#include <algorithm>

#include "stores/shared/row_fields.h"

namespace vt::stores {

using namespace vt::db;

// The guard reads the caller's row in the same statement as the upsert, so that concurrent
// uses are counted one after the other (InnoDB locks what an INSERT ... SELECT reads). Each
// assignment reads only columns assigned after it, so the server's order of assignment does
// not matter.
Result<bool> chargeWindowRow(SqlRunner& db, const WindowRowKey& key, const WindowLimitSpan& first,
                             const WindowLimitSpan& second, LimitClock::time_point at) {
  const int64_t now = limitMillis(at);
  // With an interval of 6000 and a tolerance of 54000, ten uses at time 0 bring first_free_at to
  // 60000. An eleventh is refused because 60000 is more than 54000 ahead; at 6000 it passes. When
  // the guard refuses, the SELECT yields no row, so nothing is inserted or updated and the changed
  // count is 0.
  auto changed = db.UpdatePrepared(
      "INSERT INTO vt_rate_windows (window_name, caller, first_free_at, second_free_at, whole_at) "
      "SELECT ?, ?, ?, ?, ? FROM DUAL WHERE NOT EXISTS (SELECT 1 FROM vt_rate_windows w "
      "WHERE w.window_name = ? AND w.caller = ? AND (w.first_free_at - ? > ? OR w.second_free_at - ? > ?)) "
      "ON DUPLICATE KEY UPDATE "
      "whole_at = GREATEST(GREATEST(first_free_at, ?) + ?, GREATEST(second_free_at, ?) + ?), "
      "first_free_at = GREATEST(first_free_at, ?) + ?, second_free_at = GREATEST(second_free_at, ?) + ?",
      {std::string(key.window), std::string(key.caller), now + first.interval, now + second.interval,
       now + std::max(first.interval, second.interval), std::string(key.window), std::string(key.caller), now,
       first.tolerance, now, second.tolerance, now, first.interval, now, second.interval, now, first.interval, now,
       second.interval});
  if (!changed) return std::unexpected(changed.error());
  return *changed > 0;
}

Status refundWindowRow(SqlRunner& db, const WindowRowKey& key, const WindowLimitSpan& first,
                       const WindowLimitSpan& second) {
  // whole_at comes first because the server assigns from left to right and it needs the times
  // before they are moved back. A time that falls into the past gains the caller nothing, as the
  // next charge starts from now at the earliest. A missing row still counts as success.
  auto changed = db.UpdatePrepared(
      "UPDATE vt_rate_windows SET whole_at = GREATEST(first_free_at - ?, second_free_at - ?), "
      "first_free_at = first_free_at - ?, second_free_at = second_free_at - ? WHERE window_name = ? AND caller = ?",
      {first.interval, second.interval, first.interval, second.interval, std::string(key.window),
       std::string(key.caller)});
  if (!changed) return std::unexpected(changed.error());
  return {};
}

Result<int64_t> windowRowWait(SqlRunner& db, const WindowRowKey& key, const WindowLimitSpan& first,
                              const WindowLimitSpan& second, LimitClock::time_point at) {
  const int64_t now = limitMillis(at);
  auto row = db.GetRowPrepared(
      "SELECT first_free_at, second_free_at FROM vt_rate_windows WHERE window_name = ? AND caller = ?",
      {std::string(key.window), std::string(key.caller)});
  if (!row) return std::unexpected(row.error());
  if (!*row) return int64_t{0};
  // The same difference the charge's guard tests: 60000 at time 0 with a tolerance of 54000 gives
  // a wait of 6000. Another process may charge the row right after this read.
  const int64_t firstWait = intField(**row, "first_free_at") - now - first.tolerance;
  const int64_t secondWait = intField(**row, "second_free_at") - now - second.tolerance;
  return std::max({firstWait, secondWait, int64_t{0}});
}

Result<int64_t> forgetWholeWindowRows(SqlRunner& db, LimitClock::time_point now, int64_t batch) {
  // Dropping such a row loses nothing: with both times past, a charge reckons from now whether the
  // row exists or not.
  return db.DeletePrepared("DELETE FROM vt_rate_windows WHERE whole_at <= ? LIMIT ?", {limitMillis(now), batch});
}

}  // namespace vt::stores
