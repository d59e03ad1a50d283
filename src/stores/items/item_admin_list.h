#pragma once
// The back office's item lists: the item list (published, offline or recommended items, newest
// change first) and the audit queue (any status, newest first).
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "db/sql_runner.h"
#include "stores/items/item_heading.h"

namespace vt::stores {

struct AdminItemFilter {
  enum class Tab { Published, Offline, Recommended, PublishedOrOffline };
  Tab tab = Tab::Published;
  std::optional<int64_t> userID;
  std::string titleContains;  // bound as a LIKE pattern as typed; empty: any title
};

// An item in either list, with its owner's name ("" when the account is gone).
struct AdminItemEntry {
  ItemHeading item;
  int64_t userID = 0;
  std::string userName;
  int64_t createdAt = 0;
  int64_t updatedAt = 0;
  int64_t isRecommend = 0;
  int64_t accessMode = 0;  // 1: paid access
  int64_t priceCents = 0;
  std::string priceCurrency;
  int64_t downloadCount = 0;
};

[[nodiscard]] Result<int64_t> countAdminItems(db::SqlRunner& db, const AdminItemFilter& filter);
// One page.
[[nodiscard]] Result<std::vector<AdminItemEntry>> adminItemsPage(db::SqlRunner& db, const AdminItemFilter& filter,
                                                                 int64_t limit, int64_t offset);

// The audit queue's filters; unset values narrow nothing.
struct AuditQueueFilter {
  std::optional<int64_t> status;  // a stored code as asked for, checked by nothing
  std::optional<int64_t> itemType;
  std::optional<int64_t> userID;
  std::string titleContains;  // bound as a LIKE pattern as typed
  int64_t createdFrom = 0;    // unix seconds, inclusive; 0: open
  int64_t createdTo = 0;
};

[[nodiscard]] Result<int64_t> countAuditQueue(db::SqlRunner& db, const AuditQueueFilter& filter);
// One page.
[[nodiscard]] Result<std::vector<AdminItemEntry>> auditQueuePage(db::SqlRunner& db, const AuditQueueFilter& filter,
                                                                 int64_t limit, int64_t offset);

}  // namespace vt::stores
