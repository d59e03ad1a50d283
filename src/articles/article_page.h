#pragma once
// GET /article/{ref}: one published article with its body, cover, tags, downloads, votes,
// favourite and comments; its author and administrators may preview drafts, pending and
// rejected articles. Views are counted here.
#include "core/route/route_context.h"
#include "platform/http/request.h"
#include "platform/http/response.h"

namespace vt::articles {

void HandlePublicArticle(http::Request& req, http::Response& res, const core::RouteContext& ctx);

}  // namespace vt::articles
