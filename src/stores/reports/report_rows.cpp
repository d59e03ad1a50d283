/*
 * Stores members' reports on items, lists them for moderation, and records how each was handled.
 * Listing goes through the shared moderation page reader; lockReportSubject reads what a report is
 * about under a row lock, which lasts into updateReportHandling when both run in one transaction.
 */
#include "stores/reports/report_rows.h"

#include "stores/shared/row_fields.h"

namespace vt::stores {

using namespace vt::db;

Result<bool> insertItemReport(SqlRunner& db, int64_t reporterID, int64_t itemID, std::string_view reason,
                              std::string_view detail, int64_t now) {
  // The values are selected from DUAL so that a WHERE can guard the insert: an open report by the
  // same member on the same item leaves nothing to insert. Once that report has another status, a
  // new one can be filed. The last three arguments belong to the guard.
  auto inserted = db.UpdatePrepared(
      "INSERT INTO vt_item_reports (reporter_id, target_type, item_id, reason, detail, status, created_at, "
      "updated_at) SELECT ?, 1, ?, ?, ?, ?, ?, ? FROM DUAL WHERE NOT EXISTS (SELECT 1 FROM vt_item_reports "
      "WHERE item_id = ? AND reporter_id = ? AND target_type = 1 AND status = ?)",
      {reporterID, itemID, std::string(reason), std::string(detail), kReportOpen, now, now, itemID, reporterID,
       kReportOpen});
  if (!inserted) return std::unexpected(inserted.error());
  // Zero inserted rows means the guard found an open report, which is an answer and not an error.
  return *inserted > 0;
}

namespace {

ReportForModeration reportForModeration(const Row& row) {
  return {.id = intField(row, "id"),
          .reporterID = intField(row, "reporter_id"),
          .itemID = intField(row, "item_id"),
          .commentID = intField(row, "comment_id"),
          .reason = textField(row, "reason"),
          .detail = textField(row, "detail"),
          .status = intField(row, "status"),
          .actionTaken = textField(row, "action_taken"),
          .adminNote = textField(row, "admin_note"),
          .createdAt = intField(row, "created_at"),
          .reporterName = textField(row, "reporter_name"),
          .itemTitle = textField(row, "item_title")};
}

}  // namespace

Result<ModerationPage<ReportForModeration>> listReportsForModeration(SqlRunner& db, std::optional<int64_t> status,
                                                                     int64_t limit, int64_t offset) {
  // Reports outlive their reporter and item in the list thanks to the left joins. The COALESCE
  // calls give unhandled reports and missing names empty texts.
  static constexpr ModerationQuery kQuery{
      .table = "vt_item_reports r",
      .alias = "r",
      .joins = "LEFT JOIN vt_users u ON u.id = r.reporter_id LEFT JOIN vt_items i ON i.id = r.item_id",
      .columns =
          "r.id, r.reporter_id, r.item_id, r.comment_id, r.reason, r.detail, r.status, "
          "COALESCE(r.action_taken, '') AS action_taken, COALESCE(r.admin_note, '') AS admin_note, "
          "r.created_at, COALESCE(u.username, '') AS reporter_name, COALESCE(i.title, '') AS item_title",
  };
  return readModerationPage(db, kQuery, status, limit, offset, reportForModeration);
}

Result<std::optional<ReportSubject>> lockReportSubject(SqlRunner& db, int64_t reportID) {
  auto row = db.GetRowPrepared(
      "SELECT target_type, item_id, comment_id FROM vt_item_reports WHERE id = ? LIMIT 1 FOR UPDATE", {reportID});
  if (!row) return std::unexpected(row.error());
  // A missing report is a successful empty optional, apart from the database error above.
  if (!*row) return std::optional<ReportSubject>{};
  return std::optional<ReportSubject>{
      ReportSubject{intField(**row, "target_type"), intField(**row, "item_id"), intField(**row, "comment_id")}};
}

Result<int64_t> updateReportHandling(SqlRunner& db, int64_t reportID, const ReportHandling& h, int64_t now) {
  // A report that already holds all four values, handler included, is left alone and keeps its
  // updated_at. A NULL action_taken or admin_note needs the null-safe comparison: with a plain
  // equals sign the condition could become NULL and the row would be skipped.
  return db.UpdatePrepared(
      "UPDATE vt_item_reports SET status = ?, action_taken = ?, admin_note = ?, handler_id = ?, updated_at = ? "
      "WHERE id = ? AND NOT (status <=> ? AND action_taken <=> ? AND admin_note <=> ? AND handler_id <=> ?)",
      {h.status, h.actionTaken, h.adminNote, h.handlerID, now, reportID, h.status, h.actionTaken, h.adminNote,
       h.handlerID});
}

}  // namespace vt::stores
