/*
 * Gathers the counts for the back-office home page and the notification badges into maps keyed by
 * name. Every query goes through storeCount, which turns a failure into a logged 0, so neither
 * function has an error to return and each map always has its full set of keys.
 */
#include "admin/site_counters.h"

#include <functional>
#include <utility>

#include "platform/base/log.h"
#include "stores/inquiries/inquiry_store.h"
#include "stores/items/download_log.h"
#include "stores/items/item_counts.h"
#include "stores/tickets/ticket_reads.h"
#include "stores/users/user_reads.h"

namespace vt::admin {

using namespace vt::db;

namespace {

// A 0 in the result can therefore mean no rows or a failed query; only the log tells them apart.
int64_t storeCount(SqlRunner& db, const std::function<Result<int64_t>(SqlRunner&)>& count) {
  auto n = count(db);
  if (n) return *n;
  logf("[admin counters] %s", n.error().message.c_str());
  return 0;
}

}  // namespace

Map adminDashboardCounters(SqlRunner& db, int64_t todayStart) {
  Map out;
  // The lambda binds todayStart so that the query fits storeCount's one-argument form. Capturing
  // by reference works because storeCount calls it before returning.
  out["today_download"] = storeCount(db, [&](SqlRunner& r) { return stores::countDownloadsSince(r, todayStart); });
  out["users"] = storeCount(db, stores::countActiveUsers);
  out["items"] = storeCount(db, stores::countAllItems);
  out["pending_audit"] = storeCount(db, stores::countPendingItems);
  out["published"] =
      storeCount(db, [](SqlRunner& r) { return stores::countItemsInStatus(r, stores::ItemStatus::Published); });
  out["today_new"] = storeCount(db, [&](SqlRunner& r) { return stores::countItemsCreatedSince(r, todayStart); });
  return out;
}

Map adminNotifySummaryCounts(SqlRunner& db) {
  Map out;
  out["pending_audit"] = storeCount(db, stores::countPendingItems);
  out["unread_count"] = storeCount(db, stores::countUnreadMemberReplies);
  out["pending_tickets"] = storeCount(db, stores::countPendingTickets);
  out["pending_inquiries"] = storeCount(db, stores::countPendingInquiries);
  return out;
}

}  // namespace vt::admin
