#pragma once
// The threads of private messages (vt_user_pm_threads).
#include <cstdint>
#include <optional>
#include <vector>

#include "db/sql_runner.h"
#include "platform/base/error.h"
#include "stores/messages/pm_record.h"

namespace vt::stores {

[[nodiscard]] Result<std::optional<PMThread>> pmThreadByID(db::SqlRunner& db, int64_t threadID);
// The same, the row locked for the rest of the transaction.
[[nodiscard]] Result<std::optional<PMThread>> lockPMThreadByID(db::SqlRunner& db, int64_t threadID);
// The id of the pair's thread (the smaller id first), created when the pair has none; the row is
// locked for the rest of the transaction. One statement that takes the row a concurrent first
// message created instead of failing on the pair's unique key.
[[nodiscard]] Result<int64_t> openPMThread(db::SqlRunner& db, int64_t userSmall, int64_t userLarge, int64_t now);
[[nodiscard]] Status touchPMThread(db::SqlRunner& db, int64_t threadID, int64_t lastMessageAt);

// The member's threads and the messages unread in them (one statement), and one page of the
// threads newest message first (one statement).
struct PMCounts {
  int64_t threads = 0;
  int64_t unread = 0;
};
[[nodiscard]] Result<PMCounts> countPMThreadsOf(db::SqlRunner& db, int64_t userID);
[[nodiscard]] Result<std::vector<PMThreadEntry>> listPMThreadsOf(db::SqlRunner& db, int64_t userID, int64_t limit,
                                                                 int64_t offset);

}  // namespace vt::stores
