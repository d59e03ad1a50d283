#include "core/announcements/announcement_store.h"

#include "db/convert.h"
#include "db/database.h"
#include "platform/base/utf8.h"

namespace vt {

namespace {

constexpr std::string_view kSummaryColumns = "id, title, published_at, show_in_nav, sort_order, nav_text_color";
constexpr std::string_view kAdminColumns =
    "id, show_in_nav, nav_text_color, sort_order, status, title, body, published_at, created_at, updated_at, "
    "created_by";

std::string trimmedCol(const Row& row, std::string_view col) {
  return utf8::trimmedCopy(announcementTextColumn(row, col));
}

AnnouncementSummary summaryFromRow(const Row& row) {
  return AnnouncementSummary{
      announcementIntColumn(row, "id"),           trimmedCol(row, "title"),
      announcementIntColumn(row, "published_at"), announcementIntColumn(row, "show_in_nav") != 0,
      announcementIntColumn(row, "sort_order"),   NormalizeNavTextColor(announcementTextColumn(row, "nav_text_color"))};
}

AnnouncementAdminRow adminRowFromRow(const Row& row) {
  return AnnouncementAdminRow{announcementIntColumn(row, "id"),
                              announcementIntColumn(row, "show_in_nav") != 0,
                              NormalizeNavTextColor(announcementTextColumn(row, "nav_text_color")),
                              announcementIntColumn(row, "sort_order"),
                              announcementIntColumn(row, "status"),
                              trimmedCol(row, "title"),
                              announcementTextColumn(row, "body"),
                              announcementIntColumn(row, "published_at"),
                              announcementIntColumn(row, "created_at"),
                              announcementIntColumn(row, "updated_at"),
                              announcementIntColumn(row, "created_by")};
}

int64_t pageOffset(int page, int size) { return int64_t{size} * (page < 1 ? 0 : page - 1); }

}  // namespace

int64_t announcementIntColumn(const Row& row, std::string_view column) {
  auto it = row.find(column);
  return it == row.end() ? 0 : toInt64(it->second);
}

std::string announcementTextColumn(const Row& row, std::string_view column) {
  auto it = row.find(column);
  return it == row.end() ? std::string() : toString(it->second);
}

Error announcementDBUnavailable() { return Error{"database unavailable"}; }

std::string NormalizeNavTextColor(std::string_view text) {
  std::string_view t = utf8::trimSpace(text);
  if (!t.starts_with('#') || (t.size() != 4 && t.size() != 7)) return "";
  std::string out = "#";
  for (char c : t.substr(1)) {
    if (c >= 'A' && c <= 'F') c = static_cast<char>(c - 'A' + 'a');
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return "";
    out += c;
  }
  return out;
}

Result<std::vector<AnnouncementSummary>> ListAnnouncementsNav(int limit) {
  auto db = GetDB();
  if (!db) return std::vector<AnnouncementSummary>{};
  if (limit < 1 || limit > 20) limit = 8;
  auto rows = db->GetAllPrepared(std::string("SELECT ") + std::string(kSummaryColumns) +
                                     " FROM vt_announcements WHERE status = 1 AND show_in_nav = 1"
                                     " ORDER BY sort_order ASC, id DESC LIMIT ?",
                                 {limit});
  if (!rows) return std::unexpected(rows.error());
  std::vector<AnnouncementSummary> out;
  for (const Row& row : *rows) {
    AnnouncementSummary s = summaryFromRow(row);
    if (s.Title.empty()) continue;
    s.ShowInNav = true;
    out.push_back(std::move(s));
  }
  return out;
}

Result<AnnouncementPage<AnnouncementSummary>> ListAnnouncementsPublic(int page, int pageSize) {
  auto db = GetDB();
  if (!db) return AnnouncementPage<AnnouncementSummary>{};
  auto count = db->GetOnePrepared("SELECT COUNT(*) AS c FROM vt_announcements WHERE status = ?", {1});
  if (!count) return std::unexpected(count.error());
  if (pageSize < 1 || pageSize > 100) pageSize = 20;
  auto rows = db->GetAllPrepared(std::string("SELECT ") + std::string(kSummaryColumns) +
                                     " FROM vt_announcements WHERE status = ?"
                                     " ORDER BY published_at DESC, id DESC LIMIT ? OFFSET ?",
                                 {1, pageSize, pageOffset(page, pageSize)});
  if (!rows) return std::unexpected(rows.error());
  AnnouncementPage<AnnouncementSummary> out;
  out.total = toInt64(*count);
  for (const Row& row : *rows) out.items.push_back(summaryFromRow(row));
  return out;
}

Result<AnnouncementPage<AnnouncementAdminRow>> ListAnnouncementsAdmin(int page, int pageSize) {
  auto db = GetDB();
  if (!db) return AnnouncementPage<AnnouncementAdminRow>{};
  auto count = db->GetOnePrepared("SELECT COUNT(*) AS c FROM vt_announcements");
  if (!count) return std::unexpected(count.error());
  if (pageSize < 1 || pageSize > 200) pageSize = 100;
  auto rows = db->GetAllPrepared(
      std::string("SELECT ") + std::string(kAdminColumns) + " FROM vt_announcements ORDER BY id DESC LIMIT ? OFFSET ?",
      {pageSize, pageOffset(page, pageSize)});
  if (!rows) return std::unexpected(rows.error());
  AnnouncementPage<AnnouncementAdminRow> out;
  out.total = toInt64(*count);
  for (const Row& row : *rows) out.items.push_back(adminRowFromRow(row));
  return out;
}

Result<AnnouncementAdminRow> GetAnnouncementAdmin(int64_t id) {
  if (id <= 0) return fail("invalid id");
  auto db = GetDB();
  if (!db) return std::unexpected(announcementDBUnavailable());
  auto row = db->GetRowPrepared(
      std::string("SELECT ") + std::string(kAdminColumns) + " FROM vt_announcements WHERE id = ?", {id});
  if (!row) return std::unexpected(row.error());
  if (!*row || announcementIntColumn(**row, "id") == 0) return fail("not found");
  return adminRowFromRow(**row);
}

Status DeleteAnnouncementAdmin(int64_t id) {
  if (id <= 0) return fail("invalid id");
  auto db = GetDB();
  if (!db) return std::unexpected(announcementDBUnavailable());
  auto deleted = db->DeletePrepared("DELETE FROM vt_announcements WHERE id = ?", {id});
  if (!deleted) return std::unexpected(deleted.error());
  return {};
}

}  // namespace vt
