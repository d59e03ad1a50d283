#pragma once
// A member's own item, as the submission form may load it.
#include <cstdint>
#include <initializer_list>
#include <optional>

#include "db/sql_runner.h"
#include "stores/items/item_record.h"

namespace vt::stores {

// The item when the user owns it and it is in one of the statuses; none otherwise.
[[nodiscard]] Result<std::optional<ItemRecord>> ownedItemInStatus(db::SqlRunner& db, int64_t itemID, int64_t userID,
                                                                  std::initializer_list<ItemStatus> statuses);

}  // namespace vt::stores
