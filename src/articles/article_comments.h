#pragma once
// POST /api/article/{ref}/comment: a signed-in member comments on a published article; the
// comment is visible at once or held for review as the comment_moderation setting says.
#include "core/route/route_context.h"
#include "platform/http/handler.h"

namespace vt::articles {

void HandleAPIArticleCommentPost(http::Request& req, http::Response& res, const core::MemberContext& ctx);

}  // namespace vt::articles
