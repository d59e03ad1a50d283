#pragma once
// Comments of signed-in users on published items: captcha-checked, reduced to plain text and
// stored visible or pending as the comment_moderation setting says.
#include "core/route/route_context.h"
#include "platform/http/handler.h"

namespace vt::catalogue {

// POST /api/soft/{ref}/comment and /api/item/{id}/comment
void HandleAPISoftItemCommentPost(http::Request& req, http::Response& res, const core::MemberContext& ctx);
void HandleAPIItemCommentPost(http::Request& req, http::Response& res, const core::MemberContext& ctx);

}  // namespace vt::catalogue
