#pragma once
// Members following each other one way; a follow is what lets a member write to another.
#include <cstdint>

#include "core/route/route_context.h"
#include "platform/http/request.h"
#include "platform/http/response.h"

namespace vt::social {

// POST /api/user/follow {"user_id", "follow"}: follows or unfollows; both are idempotent.
void HandleAPIUserFollow(http::Request& req, http::Response& res, const core::MemberContext& ctx);
// The account a follow request names (its "user_id"); 0 when the body is not one.
int64_t FollowedAccount(const http::Request& req);
// GET /api/user/follow/status?user_id=: whether the signed-in member follows that user.
void HandleAPIUserFollowStatus(http::Request& req, http::Response& res, const core::MemberContext& ctx);
// GET /user/following: the members the signed-in member follows, newest follow first.
void HandleUserFollowing(http::Request& req, http::Response& res, const core::MemberContext& ctx);

}  // namespace vt::social
