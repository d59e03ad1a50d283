/*
 * Inserts, overwrites and deletes single announcement rows with prepared statements, where the
 * values are bound by position and must follow the order of the question marks. The caller
 * supplies the clock value and the publication time.
 */
#include "stores/announcements/announcement_writes.h"

#include "stores/shared/write_status.h"

namespace vt::stores {

using namespace vt::db;

Result<int64_t> insertAnnouncement(SqlRunner& db, const AnnouncementFields& f, int64_t createdBy, int64_t now) {
  // now is bound twice, so a new row starts with equal created_at and updated_at.
  return db.InsertPrepared(
      "INSERT INTO vt_announcements (show_in_nav, nav_text_color, sort_order, status, title, body, published_at, "
      "created_at, updated_at, created_by) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?)",
      {int64_t{f.showInNav ? 1 : 0}, f.navTextColor, f.sortOrder, static_cast<int64_t>(f.status), f.title, f.body,
       f.publishedAt, now, now, createdBy});
}

// Overwrites every editable column, so pass complete fields; created_at and created_by stay as
// inserted.
Status updateAnnouncement(SqlRunner& db, int64_t id, const AnnouncementFields& f, int64_t now) {
  return writeStatus(db.UpdatePrepared(
      "UPDATE vt_announcements SET show_in_nav = ?, nav_text_color = ?, sort_order = ?, status = ?, title = ?, "
      "body = ?, published_at = ?, updated_at = ? WHERE id = ?",
      {int64_t{f.showInNav ? 1 : 0}, f.navTextColor, f.sortOrder, static_cast<int64_t>(f.status), f.title, f.body,
       f.publishedAt, now, id}));
}

Status deleteAnnouncement(SqlRunner& db, int64_t id) {
  return writeStatus(db.DeletePrepared("DELETE FROM vt_announcements WHERE id = ?", {id}));
}

}  // namespace vt::stores
