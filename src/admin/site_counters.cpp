#include "admin/site_counters.h"

#include <utility>

#include "db/convert.h"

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
  return runCounts(db,
                   {
                       {"unread_count",
                        "SELECT COUNT(*) FROM vt_ticket_replies r JOIN vt_tickets t ON t.id = r.ticket_id "
                        "WHERE r.is_admin = 0 AND r.is_read = 0 AND t.status <> 4",
                        false},
                       {"pending_tickets", "SELECT COUNT(*) FROM vt_tickets WHERE status = 1", false},
                       {"pending_inquiries", "SELECT COUNT(*) FROM vt_source_inquiries WHERE status = 1", false},
                       {"pending_audit", "SELECT COUNT(*) FROM vt_items WHERE status = 1", false},
                   },
                   0);
}

}  // namespace vt
