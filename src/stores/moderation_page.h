#pragma once
// One page of a back-office moderation list (comments, reports, orders): records newest first with
// an optional status filter, and the number of rows the filter keeps.
#include <cstdint>
#include <functional>
#include <optional>
#include <string_view>
#include <vector>

#include "db/sql_runner.h"
#include "platform/base/error.h"

namespace vt::stores {

template <class Record>
struct ModerationPage {
  int64_t total = 0;
  std::vector<Record> rows;
};

// The fixed parts of a list's statements; each store passes its own constants.
struct ModerationQuery {
  std::string_view table;  // "<table> <alias>"
  std::string_view alias;
  std::string_view joins;  // for the rows, not the count
  std::string_view columns;
};

// Hands each row of the page to `each`, newest first; the number of rows the filter keeps.
[[nodiscard]] Result<int64_t> readModerationRows(db::SqlRunner& db, const ModerationQuery& query,
                                                 std::optional<int64_t> status, int64_t limit, int64_t offset,
                                                 const std::function<void(const Row& row)>& each);

// The page with each row made a record by `record`.
template <class Record>
[[nodiscard]] Result<ModerationPage<Record>> readModerationPage(db::SqlRunner& db, const ModerationQuery& query,
                                                                std::optional<int64_t> status, int64_t limit,
                                                                int64_t offset, Record (*record)(const Row& row)) {
  ModerationPage<Record> page;
  auto total =
      readModerationRows(db, query, status, limit, offset, [&](const Row& row) { page.rows.push_back(record(row)); });
  if (!total) return std::unexpected(total.error());
  page.total = *total;
  return page;
}

// Whether the table holds a row of that id; `table` is the caller's constant.
[[nodiscard]] Result<bool> moderatedRowExists(db::SqlRunner& db, std::string_view table, int64_t id);

}  // namespace vt::stores
