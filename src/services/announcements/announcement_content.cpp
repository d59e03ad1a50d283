#include "services/announcements/announcement_content.h"

#include <ctime>

#include "db/database.h"
#include "platform/base/utf8.h"
#include "services/announcements/announcement_input.h"
#include "services/markdown/markdown.h"

namespace vt {

Result<AnnouncementDetail> GetAnnouncementPublic(int64_t id) {
  if (id <= 0) return fail("invalid id");
  auto db = GetDB();
  if (!db) return std::unexpected(announcementDBUnavailable());
  auto row = db->GetRowPrepared(
      "SELECT id, title, body, published_at FROM vt_announcements WHERE id = ? AND status = 1", {id});
  if (!row) return std::unexpected(row.error());
  if (!*row || announcementIntColumn(**row, "id") == 0) return fail("not found");
  const Row& r = **row;
  return AnnouncementDetail{
      announcementIntColumn(r, "id"), utf8::trimmedCopy(announcementTextColumn(r, "title")),
      SanitizePublicPageHTML(announcementTextColumn(r, "body")).html, announcementIntColumn(r, "published_at")};
}

Result<int64_t> SaveAnnouncementAdmin(int64_t id, int64_t adminID, bool showInNav, std::string_view navTextColor,
                                      int64_t sortOrder, int64_t status, std::string_view title,
                                      std::string_view body) {
  auto cleanTitle = normalizeAnnouncementTitle(title);
  if (!cleanTitle) return std::unexpected(cleanTitle.error());
  auto cleanBody = normalizeAnnouncementBody(body);
  if (!cleanBody) return std::unexpected(cleanBody.error());
  std::string color = NormalizeNavTextColor(navTextColor);
  int64_t state = status == 1 ? 1 : 0;
  int64_t now = static_cast<int64_t>(std::time(nullptr));
  int nav = showInNav ? 1 : 0;

  auto db = GetDB();
  if (!db) return std::unexpected(announcementDBUnavailable());
  if (id <= 0) {
    return db->InsertPrepared(
        "INSERT INTO vt_announcements (show_in_nav, nav_text_color, sort_order, status, title, body, published_at, "
        "created_at, updated_at, created_by) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?)",
        {nav, color, sortOrder, state, *cleanTitle, *cleanBody, state == 1 ? now : 0, now, now, adminID});
  }
  auto existing = GetAnnouncementAdmin(id);
  if (!existing) return std::unexpected(existing.error());
  int64_t publishedAt = existing->PublishedAt;
  if (state == 1 && publishedAt <= 0) publishedAt = now;
  auto updated = db->UpdatePrepared(
      "UPDATE vt_announcements SET show_in_nav = ?, nav_text_color = ?, sort_order = ?, status = ?, title = ?, "
      "body = ?, published_at = ?, updated_at = ? WHERE id = ?",
      {nav, color, sortOrder, state, *cleanTitle, *cleanBody, publishedAt, now, id});
  if (!updated) return std::unexpected(updated.error());
  return id;
}

}  // namespace vt
