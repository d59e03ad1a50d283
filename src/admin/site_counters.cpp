#include "admin/site_counters.h"

#include <functional>
#include <utility>

#include "db/convert.h"
#include "platform/base/log.h"
#include "stores/inquiries/inquiry_store.h"
#include "stores/items/item_counts.h"
#include "stores/tickets/ticket_reads.h"
#include "stores/users/user_reads.h"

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

int64_t storeCount(SqlRunner* db, const std::function<Result<int64_t>(SqlRunner&)>& count) {
  if (!db) return 0;
  auto n = count(*db);
  if (n) return *n;
  logf("[admin counters] %s", n.error().message.c_str());
  return 0;
}

}  // namespace

Map adminDashboardCounters(SqlRunner* db, int64_t todayStart) {
  Map out = runCounts(db,
                      {
                          {"today_download", "SELECT COUNT(*) FROM vt_download_logs WHERE created_at >= ?", true},
                      },
                      todayStart);
  out["users"] = storeCount(db, stores::countActiveUsers);
  out["items"] = storeCount(db, stores::countAllItems);
  out["pending_audit"] = storeCount(db, stores::countPendingItems);
  out["published"] = storeCount(db, [](SqlRunner& r) {
    return stores::countItemsInStatus(r, stores::ItemStatus::Published);
  });
  out["today_new"] = storeCount(db, [&](SqlRunner& r) { return stores::countItemsCreatedSince(r, todayStart); });
  return out;
}

Map adminNotifySummaryCounts(SqlRunner* db) {
  Map out;
  out["pending_audit"] = storeCount(db, stores::countPendingItems);
  out["unread_count"] = storeCount(db, stores::countUnreadMemberReplies);
  out["pending_tickets"] = storeCount(db, stores::countPendingTickets);
  out["pending_inquiries"] = storeCount(db, stores::countPendingInquiries);
  return out;
}

}  // namespace vt
