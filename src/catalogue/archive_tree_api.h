#pragma once
// The directory tree of a published item's primary archive for the item page's script:
// GET /api/item/{id}/archive/tree and GET /api/soft/{ref}/archive/tree. No sign-in is needed;
// an administrator also gets unpublished items.
#include <cstdint>

#include "core/route/route_context.h"
#include "platform/http/handler.h"

namespace vt::catalogue {

void HandleAPIItemArchiveTree(http::Request& req, http::Response& res, const core::RouteContext& ctx);
void HandleAPISoftArchiveTree(http::Request& req, http::Response& res, const core::RouteContext& ctx);

// The reply for one item id: its archive's index state and, once indexed, the tree; an archive
// not indexed yet (or failed) is queued for indexing.
void serveArchiveTreeAPI(const http::Request& req, http::Response& res, const core::RouteContext& ctx, int64_t itemID);

}  // namespace vt::catalogue
