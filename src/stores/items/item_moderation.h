#pragma once
// Moderation of items: decisions on pending items, taking published ones offline, recommending.
#include <cstdint>
#include <string_view>

#include "db/sql_runner.h"

namespace vt::stores {

// Publishes the item when it is still pending; rows changed (0: it no longer was).
[[nodiscard]] Result<int64_t> publishPendingItem(db::SqlRunner& db, int64_t itemID, int64_t auditorID, int64_t at);
// Rejects the item with the reason when it is still pending; rows changed (0: it no longer was).
[[nodiscard]] Result<int64_t> rejectPendingItem(db::SqlRunner& db, int64_t itemID, int64_t auditorID,
                                                std::string_view reason, int64_t at);
// Takes the item offline when it is published; rows changed (0: it was not).
[[nodiscard]] Result<int64_t> takePublishedItemOffline(db::SqlRunner& db, int64_t itemID, int64_t at);
// Sets the recommended flag of a published item; rows changed (0: not published, or no change).
[[nodiscard]] Result<int64_t> setPublishedItemRecommended(db::SqlRunner& db, int64_t itemID, bool recommended,
                                                          int64_t at);
// The item stops feeding related-item lists; rows changed.
[[nodiscard]] Result<int64_t> deactivateItemEmbeddings(db::SqlRunner& db, int64_t itemID, int64_t at);

}  // namespace vt::stores
