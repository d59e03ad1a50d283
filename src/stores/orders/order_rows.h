#pragma once
// Orders of paid items as the back office sees and settles them.
#include <cstdint>
#include <optional>
#include <string_view>

#include "db/sql_runner.h"
#include "platform/base/error.h"
#include "stores/moderation_page.h"

namespace vt::stores {

// Rows: every order column, username and item_title.
[[nodiscard]] Result<ModerationPage> listOrdersForModeration(db::SqlRunner& db, std::optional<int64_t> status,
                                                             int64_t limit, int64_t offset);
// A manual change of status and remark; rows changed, 0 when the order is missing or already so.
[[nodiscard]] Result<int64_t> updateOrderManually(db::SqlRunner& db, int64_t orderID, int64_t status,
                                                  std::string_view remark, int64_t now);
[[nodiscard]] Result<bool> orderExists(db::SqlRunner& db, int64_t orderID);
// The member holds a paid order (status 1) of the item.
[[nodiscard]] Result<bool> hasPaidOrder(db::SqlRunner& db, int64_t userID, int64_t itemID);

}  // namespace vt::stores
