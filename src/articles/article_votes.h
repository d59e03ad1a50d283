#pragma once
// Likes and dislikes of published articles and of their visible comments, by signed-in users
// and guests.
#include "core/route/route_context.h"
#include "platform/http/handler.h"

namespace vt::articles {

// POST /api/article/{ref}/like and /dislike
void HandleAPIArticleLike(http::Request& req, http::Response& res, const core::RouteContext& ctx);
void HandleAPIArticleDislike(http::Request& req, http::Response& res, const core::RouteContext& ctx);
// POST /api/article/{ref}/comment/{comment_id}/like and .../dislike
void HandleAPIArticleCommentLike(http::Request& req, http::Response& res, const core::RouteContext& ctx);
void HandleAPIArticleCommentDislike(http::Request& req, http::Response& res, const core::RouteContext& ctx);

}  // namespace vt::articles
