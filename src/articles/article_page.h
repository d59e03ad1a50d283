#pragma once
// GET /article/{ref}: one published article with its body, cover, tags, downloads, votes,
// favourite and comments; its author and administrators may preview drafts, pending and
// rejected articles. Views are counted here.
#include "platform/http/handler.h"

namespace vt::articles {

void HandlePublicArticle(http::Request& req, http::Response& res);

}  // namespace vt::articles
