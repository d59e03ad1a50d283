#pragma once
// The back office's list of published and offline items, in tabs, with actions on one item or
// on the ticked ones (offline, recommendation, delete) and the archive re-index.
#include "admin/item_admin_services.h"
#include "core/route/route_context.h"
#include "platform/http/request.h"
#include "platform/http/response.h"

namespace vt::admin {

inline constexpr int64_t kAdminItemsPageSize = 30;

// The list; its forms post the actions to adminItemActions.
void adminItemList(http::Request& req, http::Response& res, const core::MemberContext& ctx);
void adminItemActions(http::Request& req, http::Response& res, const core::MemberContext& ctx,
                      const ItemAdminServices& services);

}  // namespace vt::admin
