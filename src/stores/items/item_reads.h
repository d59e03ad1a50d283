#pragma once
// Single items by id, whole rows: the item page and the screens built from it read most columns.
#include <cstdint>
#include <optional>

#include "db/sql_runner.h"

namespace vt::stores {

// The item in any status; none when absent.
[[nodiscard]] Result<std::optional<Row>> itemByID(db::SqlRunner& db, int64_t itemID);
// The item when it is published; none when absent or in another status.
[[nodiscard]] Result<std::optional<Row>> publishedItem(db::SqlRunner& db, int64_t itemID);

}  // namespace vt::stores
