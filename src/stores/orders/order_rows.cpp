#include "stores/orders/order_rows.h"

#include <string>

namespace vt::stores {

using namespace vt::db;

Result<ModerationPage> listOrdersForModeration(SqlRunner& db, std::optional<int64_t> status, int64_t limit,
                                               int64_t offset) {
  static constexpr ModerationQuery kQuery{
      .table = "vt_orders o",
      .alias = "o",
      .joins = "LEFT JOIN vt_users u ON u.id = o.user_id LEFT JOIN vt_items i ON i.id = o.item_id",
      .columns = "o.*, u.username, i.title AS item_title",
  };
  return readModerationPage(db, kQuery, status, limit, offset);
}

Result<int64_t> updateOrderManually(SqlRunner& db, int64_t orderID, int64_t status, std::string_view remark,
                                    int64_t now) {
  const std::string text(remark);
  return db.UpdatePrepared(
      "UPDATE vt_orders SET status = ?, remark = ?, updated_at = ? WHERE id = ? AND NOT (status <=> ? AND remark <=> "
      "?)",
      {status, text, now, orderID, status, text});
}

Result<bool> orderExists(SqlRunner& db, int64_t orderID) { return moderatedRowExists(db, "vt_orders", orderID); }

Result<bool> hasPaidOrder(SqlRunner& db, int64_t userID, int64_t itemID) {
  auto row = db.GetRowPrepared("SELECT id FROM vt_orders WHERE user_id = ? AND item_id = ? AND status = 1 LIMIT 1",
                               {userID, itemID});
  if (!row) return std::unexpected(row.error());
  return row->has_value();
}

}  // namespace vt::stores
