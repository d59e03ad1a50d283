#pragma once
// Comments of signed-in users on published items: captcha-checked, reduced to plain text and
// stored visible or pending as the comment_moderation setting says.
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/http/handler.h"
#include "services/comments/comment_post.h"

namespace vt::catalogue {

void HandleAPISoftItemCommentPost(http::Request& req, http::Response& res);  // POST /api/soft/{ref}/comment
void HandleAPIItemCommentPost(http::Request& req, http::Response& res);      // POST /api/item/{id}/comment

}  // namespace vt::catalogue
