#pragma once
// The schema patch applied at every start, before the handle is published.
#include "db/database.h"

namespace vt::db {

// On an installed schema (vt_users exists), creates vt_announcements when it is missing.
Status applySchemaPatches(Database& db);
Status ensureAnnouncementsTable(Database& db);

}  // namespace vt::db
