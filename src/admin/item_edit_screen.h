#pragma once
// The back office's edit page of one item in any status: its texts, price, access mode and
// tags, with its stored files listed; the status and the catalogue links stay as they are.
#include <string_view>

#include "admin/item_admin_services.h"
#include "core/session/session_user.h"
#include "platform/http/request.h"
#include "platform/http/response.h"

namespace vt::admin {

void adminItemDetail(http::Response& res, const http::Request& req, const core::SessionUser& admin, std::string_view id,
                     const ItemAdminServices& services);

}  // namespace vt::admin
