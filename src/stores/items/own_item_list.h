#pragma once
// A member's own items, as the user centre lists them: newest change first.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "db/sql_runner.h"
#include "stores/items/item_heading.h"

namespace vt::stores {

struct OwnItemFilter {
  int64_t userID = 0;
  std::optional<int64_t> itemType;
  std::optional<int64_t> status;  // a stored code
};

[[nodiscard]] Result<int64_t> countOwnItems(db::SqlRunner& db, const OwnItemFilter& filter);
struct OwnItemEntry {
  ItemHeading item;
  std::string rejectReason;  // "" for none
  std::string createdText;   // "YYYY-MM-DD hh:mm:ss" in the database's zone
};
// One page.
[[nodiscard]] Result<std::vector<OwnItemEntry>> ownItemsPage(db::SqlRunner& db, const OwnItemFilter& filter,
                                                             int64_t limit, int64_t offset);

}  // namespace vt::stores
