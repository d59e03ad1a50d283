#pragma once
// Single items by id, as whole records.
#include <cstdint>
#include <optional>

#include "db/sql_runner.h"
#include "stores/items/item_record.h"

namespace vt::stores {

// The item in any status; none when absent.
[[nodiscard]] Result<std::optional<ItemRecord>> itemByID(db::SqlRunner& db, int64_t itemID);
// The item when it is published; none when absent or in another status.
[[nodiscard]] Result<std::optional<ItemRecord>> publishedItem(db::SqlRunner& db, int64_t itemID);

}  // namespace vt::stores
