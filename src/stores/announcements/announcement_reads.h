#pragma once
// Reads of site announcements (vt_announcements).
#include <cstdint>
#include <optional>
#include <vector>

#include "db/sql_runner.h"
#include "stores/announcements/announcement_record.h"

namespace vt::stores {

// Published announcements marked for the navigation bar, by sort order then newest id; no body.
[[nodiscard]] Result<std::vector<AnnouncementRecord>> listNavAnnouncements(db::SqlRunner& db, int64_t limit);
[[nodiscard]] Result<int64_t> countPublishedAnnouncements(db::SqlRunner& db);
// Published announcements, newest first; no body.
[[nodiscard]] Result<std::vector<AnnouncementRecord>> listPublishedAnnouncements(db::SqlRunner& db, int64_t limit,
                                                                                 int64_t offset);
[[nodiscard]] Result<int64_t> countAnnouncements(db::SqlRunner& db);
// Every announcement by id descending.
[[nodiscard]] Result<std::vector<AnnouncementRecord>> listAnnouncements(db::SqlRunner& db, int64_t limit,
                                                                        int64_t offset);
[[nodiscard]] Result<std::optional<AnnouncementRecord>> readAnnouncement(db::SqlRunner& db, int64_t id);
[[nodiscard]] Result<std::optional<AnnouncementRecord>> readPublishedAnnouncement(db::SqlRunner& db, int64_t id);

}  // namespace vt::stores
