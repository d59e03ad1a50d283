/*
 * Reads one published announcement for visitors and saves one for administrators, on the database
 * the caller passes in. A save checks and cleans both texts before the store is touched, then
 * branches on the id into an insert or a read followed by an update. Failures travel back as error
 * results, and the body is sanitised on both paths.
 */
#include "services/announcements/announcement_content.h"

#include <ctime>

#include "platform/base/utf8.h"
#include "services/announcements/announcement_input.h"
#include "services/markdown/markdown.h"
#include "stores/announcements/announcement_reads.h"
#include "stores/announcements/announcement_writes.h"

namespace vt::services {

using namespace db;
using namespace vt::core;

Result<AnnouncementDetail> GetAnnouncementPublic(SqlRunner& db, int64_t id) {
  if (id <= 0) return failInvalid("invalid id");
  auto record = stores::readPublishedAnnouncement(db, id);
  if (!record) return std::unexpected(record.error());
  // An absent record and one with id 0 both count as not found.
  if (!*record || (*record)->id == 0) return failNotFound("not found");
  const stores::AnnouncementRecord& r = **record;
  return AnnouncementDetail{r.id, utf8::trimmedCopy(r.fields.title), SanitizePublicPageHTML(r.fields.body).html,
                            r.fields.publishedAt};
}

Result<int64_t> SaveAnnouncementAdmin(SqlRunner& db, int64_t id, int64_t adminID, bool showInNav,
                                      std::string_view navTextColor, int64_t sortOrder, int64_t status,
                                      std::string_view title, std::string_view body) {
  auto cleanTitle = normalizeAnnouncementTitle(title);
  if (!cleanTitle) return std::unexpected(cleanTitle.error());
  auto cleanBody = normalizeAnnouncementBody(body);
  if (!cleanBody) return std::unexpected(cleanBody.error());
  // Status 1 alone means published; another number, say 2, is stored as a draft.
  const bool published = status == 1;
  const int64_t now = static_cast<int64_t>(std::time(nullptr));
  stores::AnnouncementFields fields{
      .showInNav = showInNav,
      .navTextColor = NormalizeNavTextColor(navTextColor),
      .sortOrder = sortOrder,
      .status = published ? stores::AnnouncementStatus::Published : stores::AnnouncementStatus::Draft,
      .title = *cleanTitle,
      .body = *cleanBody,
      .publishedAt = published ? now : 0};

  // A new draft is stored with publication time 0, which marks it as not yet published.
  if (id <= 0) return stores::insertAnnouncement(db, fields, adminID, now);
  auto existing = stores::readAnnouncement(db, id);
  if (!existing) return std::unexpected(existing.error());
  if (!*existing || (*existing)->id == 0) return failNotFound("not found");
  // The first publication's time is kept through later edits.
  fields.publishedAt = (*existing)->fields.publishedAt;
  // A draft stored with 0 gets the current time when it is first saved as published. Taking it
  // back to draft keeps that time, so publishing it again does not move it.
  if (published && fields.publishedAt <= 0) fields.publishedAt = now;
  Status updated = stores::updateAnnouncement(db, id, fields, now);
  if (!updated) return std::unexpected(updated.error());
  return id;
}

}  // namespace vt::services
