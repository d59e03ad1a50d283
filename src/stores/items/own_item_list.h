#pragma once
// A member's own items, as the user centre lists them: newest change first.
#include <cstdint>
#include <optional>
#include <vector>

#include "db/sql_runner.h"

namespace vt::stores {

struct OwnItemFilter {
  int64_t userID = 0;
  std::optional<int64_t> itemType;
  std::optional<int64_t> status;  // a stored code
};

[[nodiscard]] Result<int64_t> countOwnItems(db::SqlRunner& db, const OwnItemFilter& filter);
// id, item_type, title, version, status, reject_reason, created_at, updated_at, published_at and
// created_human ("YYYY-MM-DD hh:mm:ss" in the database's zone), one page.
[[nodiscard]] Result<std::vector<Row>> ownItemsPage(db::SqlRunner& db, const OwnItemFilter& filter, int64_t limit,
                                                    int64_t offset);

}  // namespace vt::stores
