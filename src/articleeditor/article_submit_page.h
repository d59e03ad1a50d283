#pragma once
// The article editor at /user/article/submit: shows the form (new or an edit) and saves it. Both
// answer a member whose group may not submit articles with 403.
#include "core/route/route_context.h"
#include "platform/base/error.h"
#include "platform/http/request.h"
#include "platform/http/response.h"

namespace vt::articleeditor {

void HandleUserArticleSubmit(http::Request& req, http::Response& res, const core::MemberContext& ctx);  // GET
void HandleUserArticleSave(http::Request& req, http::Response& res, const core::MemberContext& ctx);    // POST
// A save over its rate window: the form again with what was typed and the window's message (429).
void HandleUserArticleSaveOverWindow(http::Request& req, http::Response& res, const core::RouteContext& ctx,
                                     const Error& refusal);

}  // namespace vt::articleeditor
