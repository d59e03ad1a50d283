#pragma once
// The member's own comments on items: the list page and the delete endpoint its script calls.
#include "core/route/route_context.h"
#include "platform/http/handler.h"

namespace vt::usercenter {

// GET /user/comments: comments of every status, also on items gone or unpublished, newest first.
void HandleUserComments(http::Request& req, http::Response& res, const core::MemberContext& ctx);

// POST /api/user/comments/delete {"comment_id": n}: deletes the member's comment and its votes.
void HandleAPIUserCommentDelete(http::Request& req, http::Response& res, const core::MemberContext& ctx);

}  // namespace vt::usercenter
