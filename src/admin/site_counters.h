#pragma once
// The counts the back-office home page and the notification badges show: plain COUNT queries,
// each 0 when it fails so that one broken table never hides the others.
#include <cstdint>
#include <string>
#include <vector>

#include "db/sql_runner.h"
#include "platform/base/value.h"

namespace vt::admin {

// users, items, pending_audit, published, today_new, today_download (todayStart: local midnight).
Map adminDashboardCounters(db::SqlRunner& db, int64_t todayStart);
// unread_count, pending_tickets, pending_inquiries, pending_audit.
Map adminNotifySummaryCounts(db::SqlRunner& db);

}  // namespace vt::admin
