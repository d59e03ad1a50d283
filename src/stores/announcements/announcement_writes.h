#pragma once
// Writes of site announcements (vt_announcements).
#include <cstdint>

#include "db/sql_runner.h"
#include "stores/announcements/announcement_record.h"

namespace vt::stores {

// The new announcement's id.
[[nodiscard]] Result<int64_t> insertAnnouncement(db::SqlRunner& db, const AnnouncementFields& fields, int64_t createdBy,
                                                 int64_t now);
[[nodiscard]] Status updateAnnouncement(db::SqlRunner& db, int64_t id, const AnnouncementFields& fields, int64_t now);
[[nodiscard]] Status deleteAnnouncement(db::SqlRunner& db, int64_t id);

}  // namespace vt::stores
