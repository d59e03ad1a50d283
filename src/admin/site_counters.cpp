#include "admin/site_counters.h"

#include <utility>

#include "db/convert.h"
#include "platform/base/log.h"
#include "stores/inquiries/inquiry_store.h"
#include "stores/tickets/ticket_reads.h"

namespace vt {

namespace {

struct CountQuery {
  const char* key;
  const char* sql;
  bool sinceToday;  // takes the day's first second as its one argument
};

Map runCounts(SqlRunner* db, std::initializer_list<CountQuery> queries, int64_t todayStart) {
  Map out;
  for (const CountQuery& q : queries) {
    int64_t n = 0;
    if (db) {
      auto v = db->GetOnePrepared(q.sql, q.sinceToday ? SqlArgs{todayStart} : SqlArgs{});
      if (v) n = toInt64(*v);
    }
    out[q.key] = n;
  }
  return out;
}

int64_t storeCount(SqlRunner* db, Result<int64_t> (*count)(SqlRunner&)) {
  if (!db) return 0;
  auto n = count(*db);
  if (n) return *n;
  logf("[admin counters] %s", n.error().message.c_str());
  return 0;
}

}  // namespace

Map adminDashboardCounters(SqlRunner* db, int64_t todayStart) {
  return runCounts(db,
                   {
                       {"users", "SELECT COUNT(*) FROM vt_users WHERE status = 1", false},
                       {"items", "SELECT COUNT(*) FROM vt_items", false},
                       {"pending_audit", "SELECT COUNT(*) FROM vt_items WHERE status = 1", false},
                       {"published", "SELECT COUNT(*) FROM vt_items WHERE status = 2", false},
                       {"today_new", "SELECT COUNT(*) FROM vt_items WHERE created_at >= ?", true},
                       {"today_download", "SELECT COUNT(*) FROM vt_download_logs WHERE created_at >= ?", true},
                   },
                   todayStart);
}

Map adminNotifySummaryCounts(SqlRunner* db) {
  Map out = runCounts(db, {{"pending_audit", "SELECT COUNT(*) FROM vt_items WHERE status = 1", false}}, 0);
  out["unread_count"] = storeCount(db, stores::countUnreadMemberReplies);
  out["pending_tickets"] = storeCount(db, stores::countPendingTickets);
  out["pending_inquiries"] = storeCount(db, stores::countPendingInquiries);
  return out;
}

}  // namespace vt
