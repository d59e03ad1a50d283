#pragma once
// Likes and dislikes of published articles and of their visible comments, by signed-in users
// and guests.
#include "platform/http/handler.h"

namespace vt::articles {

void HandleAPIArticleLike(http::Request& req, http::Response& res);            // POST /api/article/{ref}/like
void HandleAPIArticleDislike(http::Request& req, http::Response& res);         // POST /api/article/{ref}/dislike
void HandleAPIArticleCommentLike(http::Request& req, http::Response& res);     // POST .../comment/{comment_id}/like
void HandleAPIArticleCommentDislike(http::Request& req, http::Response& res);  // POST .../comment/{comment_id}/dislike

}  // namespace vt::articles
