#pragma once
// The counters kept on the item row.
#include <cstdint>

#include "db/sql_runner.h"

namespace vt::stores {

// One more download; rows changed.
[[nodiscard]] Result<int64_t> addItemDownload(db::SqlRunner& db, int64_t itemID);

}  // namespace vt::stores
