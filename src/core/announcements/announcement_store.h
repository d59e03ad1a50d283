#pragma once
// The announcement store over vt_announcements: lists, loading and deleting, each on the database
// its caller passes (a request's, from its context). Without one (null) the lists are empty and
// the single-record operations fail with "database unavailable". The
// operations that sanitise HTML (public detail, save) live with the content services.
#include <cstdint>
#include <memory>

#include "core/announcements/announcement_records.h"
#include "db/database.h"
#include "platform/base/error.h"
#include "stores/announcements/announcement_record.h"

namespace vt::core {

// Published announcements marked for the navigation bar, by sort order then newest id; a limit
// outside 1..20 means 8. Every page shows them, so the list is kept with db's other kept values
// (renewed when an announcement is written through any process of the site). A failed read is
// never kept.
Result<std::vector<AnnouncementSummary>> ListAnnouncementsNav(db::Database& db, int limit);
// One page of published announcements, newest first (size outside 1..100 means 20).
Result<AnnouncementPage<AnnouncementSummary>> ListAnnouncementsPublic(db::SqlRunner& db, int page, int pageSize);
// One page of every announcement by id descending (size outside 1..200 means 100).
Result<AnnouncementPage<AnnouncementAdminRow>> ListAnnouncementsAdmin(db::SqlRunner& db, int page, int pageSize);
Result<AnnouncementAdminRow> GetAnnouncementAdmin(db::SqlRunner& db, int64_t id);
Status DeleteAnnouncementAdmin(db::SqlRunner& db, int64_t id);

// A stored announcement as the back office shows it (title trimmed, colour normalised).
AnnouncementAdminRow announcementAdminRowOf(const stores::AnnouncementRecord& record);

}  // namespace vt::core
