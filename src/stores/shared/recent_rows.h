#pragma once
// How many rows one requester created lately: the counts behind the creation rate limits.
#include <cstdint>
#include <string_view>

#include "db/sql_runner.h"

namespace vt::stores {

struct RecentRowCounts {
  int64_t withinInterval = 0;  // created at or after now - intervalSeconds
  int64_t withinHour = 0;      // at or after now - 3600
  int64_t withinDay = 0;       // at or after now - 86400
  // When the newest of them, and the oldest within the hour and within the day, were created (0:
  // none): when each limit frees a place again.
  int64_t newest = 0;
  int64_t oldestWithinHour = 0;
  int64_t oldestWithinDay = 0;
};

// table and column are fixed names from a store, never from input; column must lead an index
// with created_at.
[[nodiscard]] Result<RecentRowCounts> countRecentRows(db::SqlRunner& db, std::string_view table,
                                                      std::string_view column, const Value& key, int64_t now,
                                                      int64_t intervalSeconds);

}  // namespace vt::stores
