#pragma once
// What links an item to the dictionaries and to its screenshots.
#include <cstdint>
#include <vector>

#include "db/sql_runner.h"

namespace vt::stores {

// The item's category, database and screenshot file ids (screenshots in display order).
[[nodiscard]] Result<std::vector<int64_t>> itemCategoryIDs(db::SqlRunner& db, int64_t itemID);
[[nodiscard]] Result<std::vector<int64_t>> itemDatabaseIDs(db::SqlRunner& db, int64_t itemID);
[[nodiscard]] Result<std::vector<int64_t>> itemScreenshotFileIDs(db::SqlRunner& db, int64_t itemID);

// The item's categories (id, slug, name_zh, name_en) and databases (id, slug, name_zh), in
// dictionary order.
[[nodiscard]] Result<std::vector<Row>> itemCategoryEntries(db::SqlRunner& db, int64_t itemID);
[[nodiscard]] Result<std::vector<Row>> itemDatabaseEntries(db::SqlRunner& db, int64_t itemID);

// The item's shown categories (name_zh, name_en, slug) and databases (name_zh, slug), enabled
// entries only, in dictionary order: the links of the item page.
[[nodiscard]] Result<std::vector<Row>> itemShownCategories(db::SqlRunner& db, int64_t itemID);
[[nodiscard]] Result<std::vector<Row>> itemShownDatabases(db::SqlRunner& db, int64_t itemID);

}  // namespace vt::stores
