#pragma once
// The back office's operations on one published or offline item. Each answers the message to
// show on success, a Conflict carrying the refusal to show, or the failure; every change is
// recorded in the action log.
#include <cstdint>
#include <string>

#include "admin/item_admin_services.h"
#include "core/route/route_context.h"
#include "db/database.h"
#include "platform/base/error.h"
#include "platform/http/request.h"

namespace vt::admin {

// Published (2) to offline (4); its embeddings stop being served.
Result<std::string> adminItemOfflineOne(const http::Request& req, const core::MemberContext& ctx, int64_t itemID);
// Flips the recommendation of a published item.
Result<std::string> adminItemToggleRecOne(const http::Request& req, const core::MemberContext& ctx, int64_t itemID);
// Deletes a published or offline item with its rows and the files no other item or article
// uses; the objects leave the store after the commit. A store failure then is reported in the
// message, the item stays deleted.
Result<std::string> adminItemDeleteOne(const http::Request& req, const core::MemberContext& ctx, int64_t itemID,
                                       const ItemAdminServices& services);
// Queues the item's archive (its own, else the first download row's file) for indexing again.
Result<std::string> adminItemReindexOne(const http::Request& req, const core::MemberContext& ctx, int64_t itemID,
                                        const ItemAdminServices& services);

}  // namespace vt::admin
