#pragma once
// Orders of paid items as the back office sees and settles them.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "db/sql_runner.h"
#include "platform/base/error.h"
#include "stores/moderation_page.h"

namespace vt::stores {

// An order as the back office lists it, with its buyer's and its item's names (empty when gone).
struct OrderForModeration {
  int64_t id = 0;
  int64_t userID = 0;
  int64_t itemID = 0;
  int64_t status = 0;
  std::string remark;
  int64_t createdAt = 0;
  int64_t updatedAt = 0;
  std::string username;
  std::string itemTitle;
};
[[nodiscard]] Result<ModerationPage<OrderForModeration>> listOrdersForModeration(db::SqlRunner& db,
                                                                                 std::optional<int64_t> status,
                                                                                 int64_t limit, int64_t offset);
// A manual change of status and remark; rows changed, 0 when the order is missing or already so.
[[nodiscard]] Result<int64_t> updateOrderManually(db::SqlRunner& db, int64_t orderID, int64_t status,
                                                  std::string_view remark, int64_t now);
[[nodiscard]] Result<bool> orderExists(db::SqlRunner& db, int64_t orderID);
// The member holds a paid order (status 1) of the item.
[[nodiscard]] Result<bool> hasPaidOrder(db::SqlRunner& db, int64_t userID, int64_t itemID);

}  // namespace vt::stores
