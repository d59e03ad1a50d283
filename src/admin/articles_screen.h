#pragma once
// The article management of the back office: published and offline articles in tabs, and the
// two switches on a published one, offline and recommended.
#include "core/route/route_context.h"
#include "platform/http/request.h"
#include "platform/http/response.h"

namespace vt::admin {

// POST takes an article offline or flips its recommendation; any other method lists, as a list
// fragment for an AJAX GET with partial=1.
// The list; its forms post the actions to adminArticleActions.
void adminArticleList(http::Request& req, http::Response& res, const core::MemberContext& ctx);
void adminArticleActions(http::Request& req, http::Response& res, const core::MemberContext& ctx);

}  // namespace vt::admin
