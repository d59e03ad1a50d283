#include <ctime>

#include "admin/admin_reply.h"
#include "admin/moderation_common.h"
#include "admin/moderation_screens.h"
#include "platform/base/format.h"
#include "platform/base/utf8.h"
#include "services/admin/admin_action_log.h"

namespace vt {

namespace {

constexpr std::string_view kScreen = "orders";

const ModerationList kOrderList{
    .active = kScreen,
    .screen = kScreen,
    .alias = "o",
    .table = "vt_orders o",
    .joins = "LEFT JOIN vt_users u ON u.id = o.user_id LEFT JOIN vt_items i ON i.id = o.item_id",
    .columns = "o.*, u.username, i.title AS item_title",
    .missingKey = "handlers.admin_more.missing_orders_table",
    .titleKey = "handlers.admin_more.orders_title",
    .templateName = "admin/orders.html",
};

void updateOrder(http::Response& res, const http::Request& req, const SessionUser& admin, Database& db) {
  const int64_t id = formInteger(req, "id");
  if (id <= 0) return moderationReply(res, req, 400, moreText("bad_id"), kScreen);
  const int64_t status = clampInt(formInteger(req, "status"), 0, 2);
  const std::string remark = cutBytesAtCharBoundary(utf8::trimmedCopy(req.form().get("remark")), kOrderRemarkMaxBytes);
  auto changed = db.UpdatePrepared(
      "UPDATE vt_orders SET status = ?, remark = ?, updated_at = ? WHERE id = ? AND NOT (status <=> ? AND remark <=> ?)",
      {status, remark, static_cast<int64_t>(std::time(nullptr)), id, status, remark});
  if (!changed) return moderationReply(res, req, 500, changed.error().message, kScreen);
  if (*changed == 0) return replyNothingChanged(res, req, db, "vt_orders", id, "order_missing", kScreen);
  writeAdminLog(&db, admin.ID, "order.manual", "orders",
                strf("order_id=%lld status=%lld", static_cast<long long>(id), static_cast<long long>(status)), &req);
  moderationReply(res, req, 200, moreText("saved"), kScreen);
}

}  // namespace

void adminOrders(http::Response& res, const http::Request& req, const SessionUser& admin) {
  auto db = GetDB();
  if (!db) return res.error(500, moreText("db_unavailable"));
  if (req.method != "POST") return renderModerationList(res, req, *db, kOrderList);
  updateOrder(res, req, admin, *db);
}

}  // namespace vt
