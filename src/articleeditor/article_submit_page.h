#pragma once
// The article editor at /user/article/submit: shows the form (new or an edit) and saves it.
#include "platform/http/request.h"
#include "platform/http/response.h"

namespace vt::articleeditor {

void HandleUserArticleSubmit(http::Request& req, http::Response& res);

}  // namespace vt::articleeditor
