#pragma once
// The /api/tags/published-counts endpoint that page scripts ask how many published items carry
// each of a list of tags.
#include "core/route/route_context.h"
#include "platform/http/handler.h"

namespace vt::catalogue {

// GET: `tags`, a comma-separated list, answered as items of key, label and count in request order.
void HandleAPITagsPublishedCounts(http::Request& req, http::Response& res, const core::RouteContext& ctx);
// POST: the same; a non-blank `tags` of the form wins over the query's.
void HandleAPITagsPublishedCountsPosted(http::Request& req, http::Response& res, const core::RouteContext& ctx);

}  // namespace vt::catalogue
