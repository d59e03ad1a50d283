#pragma once
// An author's deletion of a draft or pending article (status 9; its files stay bound).
#include "core/route/route_context.h"
#include "platform/http/request.h"
#include "platform/http/response.h"

namespace vt::articleeditor {

void HandleUserArticleDelete(http::Request& req, http::Response& res, const core::MemberContext& ctx);

}  // namespace vt::articleeditor
