#pragma once
// The back office's edit page of one item in any status: its texts, price, access mode and
// tags, with its stored files listed; the status and the catalogue links stay as they are.
#include <string_view>

#include "admin/item_admin_services.h"
#include "core/route/route_context.h"
#include "platform/http/request.h"
#include "platform/http/response.h"

namespace vt::admin {

// The page of the item `id` names; its form posts to adminItemSave.
void adminItemDetail(http::Request& req, http::Response& res, const core::MemberContext& ctx, std::string_view id,
                     const ItemAdminServices& services);
void adminItemSave(http::Request& req, http::Response& res, const core::MemberContext& ctx, std::string_view id,
                   const ItemAdminServices& services);

}  // namespace vt::admin
