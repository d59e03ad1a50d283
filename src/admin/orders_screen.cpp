/*
 * Lists orders for moderation and lets an administrator set an order's status and remark by hand.
 * The list side is data: kOrderList pairs a store query with a row converter, and
 * renderModerationList does the work. The action side checks the form, updates the row, logs the
 * change and replies, in that order, so a refused or ineffective request leaves no log entry.
 */
#include <ctime>

#include "admin/admin_reply.h"
#include "admin/moderation_common.h"
#include "admin/moderation_screens.h"
#include "core/view/error_reply.h"
#include "platform/base/format.h"
#include "platform/base/utf8.h"
#include "services/admin/admin_action_log.h"
#include "stores/orders/order_rows.h"

namespace vt::admin {

using namespace vt::db;
using namespace vt::services;
using namespace vt::core;

namespace {

constexpr std::string_view kOrdersScreen = "orders";

// The fields the list's template reads of an order.
Value orderShown(const stores::OrderForModeration& o) {
  return Map{{"id", o.id},
             {"user_id", o.userID},
             {"item_id", o.itemID},
             {"status", o.status},
             {"remark", o.remark},
             {"created_at", o.createdAt},
             {"updated_at", o.updatedAt},
             {"username", o.username},
             {"item_title", o.itemTitle}};
}

const ModerationList kOrderList{
    .active = kOrdersScreen,
    .screen = kOrdersScreen,
    .read = moderationReader(stores::listOrdersForModeration, orderShown),
    .missingKey = "handlers.admin_more.missing_orders_table",
    .titleKey = "handlers.admin_more.orders_title",
    .templateName = "admin/orders.html",
};

void updateOrder(const http::Request& req, http::Response& res, const MemberContext& ctx) {
  Database& db = ctx.db();
  const int64_t id = formInteger(req, "id");
  if (id <= 0) return moderationReply(req, res, 400, moreText("bad_id"), kOrdersScreen);
  // Out-of-range input is pulled to the nearest end instead of refused: a submitted 7 is stored as
  // 2 and -1 as 0.
  const int64_t status = clampInt(formInteger(req, "status"), 0, 2);
  // Trimming comes first, so outer blanks do not use up the byte limit. The cut falls between
  // characters, since half a multi-byte character would leave invalid UTF-8.
  const std::string remark = cutBytesAtCharBoundary(utf8::trimmedCopy(req.form().get("remark")), kOrderRemarkMaxBytes);
  auto changed = stores::updateOrderManually(db, id, status, remark, static_cast<int64_t>(std::time(nullptr)));
  if (!changed) return respondError(req, res, changed.error());
  // Zero changed rows alone does not say whether the order is absent, so a second query checks
  // that and the reply is chosen from both facts.
  if (*changed == 0) return replyNothingChanged(req, res, stores::orderExists(db, id), "order_missing", kOrdersScreen);
  writeAdminLog(ctx, req, "order.manual", "orders",
                strf("order_id=%lld status=%lld", static_cast<long long>(id), static_cast<long long>(status)));
  moderationReply(req, res, 200, moreText("saved"), kOrdersScreen);
}

}  // namespace

void adminOrders(http::Request& req, http::Response& res, const MemberContext& ctx) {
  renderModerationList(req, res, ctx.db(), kOrderList);
}

void adminOrderActions(http::Request& req, http::Response& res, const MemberContext& ctx) {
  updateOrder(req, res, ctx);
}

}  // namespace vt::admin
