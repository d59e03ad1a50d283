#pragma once
// What links an item to the dictionaries and to its screenshots.
#include <cstdint>
#include <vector>

#include "db/sql_runner.h"
#include "stores/dicts/dict_rows.h"

namespace vt::stores {

// The item's category, database and screenshot file ids (screenshots in display order).
[[nodiscard]] Result<std::vector<int64_t>> itemCategoryIDs(db::SqlRunner& db, int64_t itemID);
[[nodiscard]] Result<std::vector<int64_t>> itemDatabaseIDs(db::SqlRunner& db, int64_t itemID);
[[nodiscard]] Result<std::vector<int64_t>> itemScreenshotFileIDs(db::SqlRunner& db, int64_t itemID);

// The item's categories and databases in dictionary order, with their id, slug and names (no
// English name for databases); the other fields stay empty.
[[nodiscard]] Result<std::vector<DictEntry>> itemCategoryEntries(db::SqlRunner& db, int64_t itemID);
[[nodiscard]] Result<std::vector<DictEntry>> itemDatabaseEntries(db::SqlRunner& db, int64_t itemID);

// The same, enabled entries only: the links of the item page.
[[nodiscard]] Result<std::vector<DictEntry>> itemShownCategories(db::SqlRunner& db, int64_t itemID);
[[nodiscard]] Result<std::vector<DictEntry>> itemShownDatabases(db::SqlRunner& db, int64_t itemID);

}  // namespace vt::stores
