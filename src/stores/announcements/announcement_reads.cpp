/*
 * Reads announcements through prepared SELECTs, from full rows by id down to bare counts. A read
 * picks one of two column lists, adds its own conditions and order, and hands the outcome to
 * records or record, which pass a database error on or turn rows into AnnouncementRecord values.
 * Both column lists share one row converter, so a field the statement left out comes back as zero
 * or empty text. Published is tested as status 1 in the SQL text itself.
 */
#include "stores/announcements/announcement_reads.h"

#include <string>

#include "db/convert.h"
#include "stores/shared/row_count.h"

namespace vt::stores {

using namespace vt::db;

namespace {

// Leaves out body, created_at, updated_at and created_by, so records built from it carry "" and 0
// there. Writing such a record back would blank the stored body.
constexpr std::string_view kSummaryColumns =
    "SELECT id, title, status, published_at, show_in_nav, sort_order, nav_text_color";
constexpr std::string_view kAllColumns =
    "SELECT id, show_in_nav, nav_text_color, sort_order, status, title, body, published_at, created_at, updated_at, "
    "created_by";

// Columns a statement did not select read as 0 or "".
int64_t intColumn(const Row& row, std::string_view column) {
  // Looks the name up instead of using at(), which would throw for a column missing from the
  // shorter list.
  auto it = row.find(column);
  return it == row.end() ? 0 : toInt64(it->second);
}

std::string textColumn(const Row& row, std::string_view column) {
  auto it = row.find(column);
  return it == row.end() ? std::string() : toString(it->second);
}

AnnouncementRecord recordFromRow(const Row& row) {
  return AnnouncementRecord{
      .id = intColumn(row, "id"),
      .fields = AnnouncementFields{.showInNav = intColumn(row, "show_in_nav") != 0,
                                   .navTextColor = textColumn(row, "nav_text_color"),
                                   .sortOrder = intColumn(row, "sort_order"),
                                   .status = static_cast<AnnouncementStatus>(intColumn(row, "status")),
                                   .title = textColumn(row, "title"),
                                   .body = textColumn(row, "body"),
                                   .publishedAt = intColumn(row, "published_at")},
      .createdAt = intColumn(row, "created_at"),
      .updatedAt = intColumn(row, "updated_at"),
      .createdBy = intColumn(row, "created_by")};
}

Result<std::vector<AnnouncementRecord>> records(Result<std::vector<Row>> rows) {
  if (!rows) return std::unexpected(rows.error());
  std::vector<AnnouncementRecord> out;
  out.reserve(rows->size());
  for (const Row& row : *rows) out.push_back(recordFromRow(row));
  return out;
}

// Keeps failure and absence apart: a failed query is an error, while no matching row is a success
// holding an empty optional.
Result<std::optional<AnnouncementRecord>> record(Result<std::optional<Row>> row) {
  if (!row) return std::unexpected(row.error());
  if (!*row) return std::optional<AnnouncementRecord>();
  return recordFromRow(**row);
}

}  // namespace

Result<std::vector<AnnouncementRecord>> listNavAnnouncements(SqlRunner& db, int64_t limit) {
  // Equal sort_order values fall back to the higher id: rows (id 4, order 1), (id 9, order 1) and
  // (id 2, order 0) come out as 2, 9, 4.
  return records(db.GetAllPrepared(std::string(kSummaryColumns) +
                                       " FROM vt_announcements WHERE status = 1 AND show_in_nav = 1"
                                       " ORDER BY sort_order ASC, id DESC LIMIT ?",
                                   {limit}));
}

Result<int64_t> countPublishedAnnouncements(SqlRunner& db) {
  return countRows(db, "SELECT COUNT(*) AS c FROM vt_announcements WHERE status = 1");
}

Result<std::vector<AnnouncementRecord>> listPublishedAnnouncements(SqlRunner& db, int64_t limit, int64_t offset) {
  // The id settles ties on published_at, so the order is fixed and consecutive offsets neither
  // repeat nor skip a row while the table stays unchanged.
  return records(db.GetAllPrepared(std::string(kSummaryColumns) +
                                       " FROM vt_announcements WHERE status = 1"
                                       " ORDER BY published_at DESC, id DESC LIMIT ? OFFSET ?",
                                   {limit, offset}));
}

Result<int64_t> countAnnouncements(SqlRunner& db) {
  return countRows(db, "SELECT COUNT(*) AS c FROM vt_announcements");
}

Result<std::vector<AnnouncementRecord>> listAnnouncements(SqlRunner& db, int64_t limit, int64_t offset) {
  return records(db.GetAllPrepared(
      std::string(kAllColumns) + " FROM vt_announcements ORDER BY id DESC LIMIT ? OFFSET ?", {limit, offset}));
}

Result<std::optional<AnnouncementRecord>> readAnnouncement(SqlRunner& db, int64_t id) {
  return record(db.GetRowPrepared(std::string(kAllColumns) + " FROM vt_announcements WHERE id = ?", {id}));
}

Result<std::optional<AnnouncementRecord>> readPublishedAnnouncement(SqlRunner& db, int64_t id) {
  // The status test sits in the query, so a draft gives the same empty result as an unknown id.
  return record(
      db.GetRowPrepared(std::string(kAllColumns) + " FROM vt_announcements WHERE id = ? AND status = 1", {id}));
}

}  // namespace vt::stores
