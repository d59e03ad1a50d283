#pragma once
// The article management of the back office: published and offline articles in tabs, and the
// two switches on a published one, offline and recommended.
#include "core/session/session_user.h"
#include "platform/http/request.h"
#include "platform/http/response.h"

namespace vt::admin {

// POST takes an article offline or flips its recommendation; any other method lists, as a list
// fragment for an AJAX GET with partial=1.
void adminArticleList(http::Response& res, const http::Request& req, const core::SessionUser& admin);

}  // namespace vt::admin
