#pragma once
// Rows created per database day within a window, for the statistics screen's series.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "db/sql_runner.h"
#include "platform/base/error.h"

namespace vt::stores {

struct DayCount {
  std::string day;  // YYYY-MM-DD
  int64_t count = 0;
};

// Runs a statement that selects the day as d and the count as n; days without rows are absent.
[[nodiscard]] Result<std::vector<DayCount>> readDayCounts(db::SqlRunner& db, std::string_view sql,
                                                          const db::SqlArgs& args);

}  // namespace vt::stores
