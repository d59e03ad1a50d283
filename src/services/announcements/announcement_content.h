#pragma once
// The announcement operations that clean administrator HTML: the public detail and the save.
#include <cstdint>
#include <string_view>

#include "core/announcements/announcement_store.h"
#include "db/sql_runner.h"

namespace vt::services {

// Both run on the database given; without one they fail with "database unavailable".

// A published announcement with its body sanitised again for display.
Result<core::AnnouncementDetail> GetAnnouncementPublic(db::SqlRunner& db, int64_t id);
// Inserts (id <= 0) or updates; the announcement's id. The fixed Chinese validation texts, or
// "not found" for an id that no longer exists.
Result<int64_t> SaveAnnouncementAdmin(db::SqlRunner& db, int64_t id, int64_t adminID, bool showInNav,
                                      std::string_view navTextColor, int64_t sortOrder, int64_t status,
                                      std::string_view title, std::string_view body);

}  // namespace vt::services
