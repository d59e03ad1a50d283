#pragma once
// The back office's list of published and offline items, in tabs, with actions on one item or
// on the ticked ones (offline, recommendation, delete) and the archive re-index.
#include "admin/item_admin_services.h"
#include "core/session/session_user.h"
#include "platform/http/request.h"
#include "platform/http/response.h"

namespace vt::admin {

inline constexpr int64_t kAdminItemsPageSize = 30;

void adminItemList(http::Response& res, const http::Request& req, const core::SessionUser& admin,
                   const ItemAdminServices& services);

}  // namespace vt::admin
