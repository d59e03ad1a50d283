#pragma once
// Likes and dislikes of items and of item comments, by signed-in users and by guests.
#include <cstdint>
#include <string>
#include <string_view>

#include "core/route/route_context.h"
#include "db/sql_runner.h"
#include "platform/http/handler.h"
#include "services/votes/vote_key.h"
#include "services/votes/vote_toggle.h"

namespace vt::catalogue {

// POST /api/soft/{ref}/like, /api/soft/{ref}/dislike, /api/item/{id}/like, /api/item/{id}/dislike
void HandleAPISoftItemLike(http::Request& req, http::Response& res, const core::RouteContext& ctx);
void HandleAPISoftItemDislike(http::Request& req, http::Response& res, const core::RouteContext& ctx);
void HandleAPIItemLike(http::Request& req, http::Response& res, const core::RouteContext& ctx);
void HandleAPIItemDislike(http::Request& req, http::Response& res, const core::RouteContext& ctx);
// POST /api/soft/{ref}/comment/{comment_id}/like and .../dislike
void HandleAPISoftCommentLike(http::Request& req, http::Response& res, const core::RouteContext& ctx);
void HandleAPISoftCommentDislike(http::Request& req, http::Response& res, const core::RouteContext& ctx);

}  // namespace vt::catalogue
