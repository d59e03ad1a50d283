#pragma once
// The schema patch applied at every start, before the handle is published.
#include "db/database.h"

namespace vt::db {

// On an installed schema (vt_users exists), creates vt_announcements and the change feed's
// tables when they are missing.
Status applySchemaPatches(Database& db);
Status ensureAnnouncementsTable(Database& db);

}  // namespace vt::db
