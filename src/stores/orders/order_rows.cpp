/*
 * Lists orders for the back office, changes one by hand, and answers whether an order exists or a
 * member has paid for an item. The list gives its query parts and a row converter to the shared
 * moderation page reader.
 */
#include "stores/orders/order_rows.h"

#include <string>

#include "stores/shared/row_fields.h"

namespace vt::stores {

using namespace vt::db;

namespace {

OrderForModeration orderForModeration(const Row& row) {
  return {.id = intField(row, "id"),
          .userID = intField(row, "user_id"),
          .itemID = intField(row, "item_id"),
          .status = intField(row, "status"),
          .remark = textField(row, "remark"),
          .createdAt = intField(row, "created_at"),
          .updatedAt = intField(row, "updated_at"),
          .username = textField(row, "username"),
          .itemTitle = textField(row, "item_title")};
}

}  // namespace

Result<ModerationPage<OrderForModeration>> listOrdersForModeration(SqlRunner& db, std::optional<int64_t> status,
                                                                   int64_t limit, int64_t offset) {
  // Left joins keep an order whose buyer or item row is gone, and COALESCE turns the missing name
  // into an empty text.
  static constexpr ModerationQuery kQuery{
      .table = "vt_orders o",
      .alias = "o",
      .joins = "LEFT JOIN vt_users u ON u.id = o.user_id LEFT JOIN vt_items i ON i.id = o.item_id",
      .columns =
          "o.id, o.user_id, o.item_id, o.status, o.remark, o.created_at, o.updated_at, "
          "COALESCE(u.username, '') AS username, COALESCE(i.title, '') AS item_title",
  };
  return readModerationPage(db, kQuery, status, limit, offset, orderForModeration);
}

Result<int64_t> updateOrderManually(SqlRunner& db, int64_t orderID, int64_t status, std::string_view remark,
                                    int64_t now) {
  const std::string text(remark);
  // The last condition skips an order that already holds both values, so its updated_at stays. The
  // null-safe comparison lets a NULL remark differ from an empty one instead of making the
  // condition NULL. Zero changed rows is therefore ambiguous, and orderExists can tell a missing
  // order from an unchanged one.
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
  // The outer result carries a database failure; an absent row is a plain false.
  return row->has_value();
}

}  // namespace vt::stores
