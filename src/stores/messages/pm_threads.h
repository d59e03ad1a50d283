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
// The thread of the pair, the smaller id first.
[[nodiscard]] Result<std::optional<int64_t>> findPMThreadID(db::SqlRunner& db, int64_t userSmall, int64_t userLarge);
// The new thread's id.
[[nodiscard]] Result<int64_t> insertPMThread(db::SqlRunner& db, int64_t userSmall, int64_t userLarge, int64_t now);
[[nodiscard]] Status touchPMThread(db::SqlRunner& db, int64_t threadID, int64_t lastMessageAt);

// The member's threads, and one page of them newest message first (one statement).
[[nodiscard]] Result<int64_t> countPMThreadsOf(db::SqlRunner& db, int64_t userID);
[[nodiscard]] Result<std::vector<PMThreadEntry>> listPMThreadsOf(db::SqlRunner& db, int64_t userID, int64_t limit,
                                                                 int64_t offset);

}  // namespace vt::stores
