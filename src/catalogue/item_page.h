#pragma once
// The public item page, under its reference address /soft/{ref} and its numeric address
// /item/{id}. Published items are shown to everybody; an administrator may preview any other.
#include <cstdint>

#include "core/route/route_context.h"
#include "platform/http/handler.h"

namespace vt::catalogue {

// GET /soft/{ref} and GET /item/{id}
void HandlePublicSoftItem(http::Request& req, http::Response& res, const core::RouteContext& ctx);
void HandlePublicItem(http::Request& req, http::Response& res, const core::RouteContext& ctx);

void servePublishedItemDetail(const http::Request& req, http::Response& res, const core::RouteContext& ctx,
                              int64_t itemID);

}  // namespace vt::catalogue
