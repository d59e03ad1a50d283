#pragma once
// One page of a back-office moderation list (comments, reports, orders): rows newest first with
// an optional status filter, and the number of rows the filter keeps. The rows go to the screen's
// template as they are.
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "db/sql_runner.h"
#include "platform/base/error.h"

namespace vt::stores {

struct ModerationPage {
  int64_t total = 0;
  std::vector<Row> rows;
};

// The fixed parts of a list's statements; each store passes its own constants.
struct ModerationQuery {
  std::string_view table;  // "<table> <alias>"
  std::string_view alias;
  std::string_view joins;  // for the rows, not the count
  std::string_view columns;
};

[[nodiscard]] Result<ModerationPage> readModerationPage(db::SqlRunner& db, const ModerationQuery& query,
                                                        std::optional<int64_t> status, int64_t limit, int64_t offset);

// Whether the table holds a row of that id; `table` is the caller's constant.
[[nodiscard]] Result<bool> moderatedRowExists(db::SqlRunner& db, std::string_view table, int64_t id);

}  // namespace vt::stores
