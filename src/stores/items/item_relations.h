#pragma once
// What links an item to the dictionaries and to its screenshots.
#include <cstdint>
#include <vector>

#include "db/sql_runner.h"

namespace vt::stores {

// The item's category, database and screenshot file ids (screenshots in display order).
[[nodiscard]] Result<std::vector<int64_t>> itemCategoryIDs(SqlRunner& db, int64_t itemID);
[[nodiscard]] Result<std::vector<int64_t>> itemDatabaseIDs(SqlRunner& db, int64_t itemID);
[[nodiscard]] Result<std::vector<int64_t>> itemScreenshotFileIDs(SqlRunner& db, int64_t itemID);

// The item's categories and databases (id, slug, name_zh), in dictionary order.
[[nodiscard]] Result<std::vector<Row>> itemCategoryEntries(SqlRunner& db, int64_t itemID);
[[nodiscard]] Result<std::vector<Row>> itemDatabaseEntries(SqlRunner& db, int64_t itemID);

// The item's shown categories (name_zh, name_en, slug) and databases (name_zh, slug), enabled
// entries only, in dictionary order: the links of the item page.
[[nodiscard]] Result<std::vector<Row>> itemShownCategories(SqlRunner& db, int64_t itemID);
[[nodiscard]] Result<std::vector<Row>> itemShownDatabases(SqlRunner& db, int64_t itemID);

}  // namespace vt::stores
