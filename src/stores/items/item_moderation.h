#pragma once
// Moderation decisions on pending items.
#include <cstdint>
#include <string_view>

#include "db/sql_runner.h"

namespace vt::stores {

// Publishes the item when it is still pending; rows changed (0: it no longer was).
[[nodiscard]] Result<int64_t> publishPendingItem(SqlRunner& db, int64_t itemID, int64_t auditorID, int64_t at);
// Rejects the item with the reason when it is still pending; rows changed (0: it no longer was).
[[nodiscard]] Result<int64_t> rejectPendingItem(SqlRunner& db, int64_t itemID, int64_t auditorID,
                                                std::string_view reason, int64_t at);
// The first file among the item's download rows; 0 when none has one.
[[nodiscard]] Result<int64_t> firstDownloadRowFileID(SqlRunner& db, int64_t itemID);

}  // namespace vt::stores
