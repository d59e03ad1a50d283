#pragma once
// What a viewer sees of an article's votes and comments.
#include <cstdint>
#include <map>
#include <optional>
#include <string_view>
#include <vector>

#include "core/session/session_user.h"
#include "db/sql_runner.h"
#include "platform/base/value.h"
#include "platform/http/request.h"
#include "platform/http/response.h"
#include "services/votes/vote_toggle.h"
#include "stores/comments/comment_lists.h"
#include "stores/votes/vote_rows.h"

namespace vt::articles {

inline constexpr int kArticlePageCommentLimit = 100;

// The article exists and is published: only then does it take votes, favourites and comments.
// Otherwise answers 404 "article_not_found", or passes a failed read to respondError, and returns
// false.
bool requirePublishedArticleJSON(const http::Request& req, http::Response& res, db::SqlRunner& db, int64_t articleID);

// The viewer: the signed-in user, else the guest under `guestKey`.
services::Voter articleViewer(const std::optional<core::SessionUser>& viewer, std::string_view guestKey);

// The comments (the newest visible ones, at most kArticlePageCommentLimit, and a signed-in viewer's
// own held for review, marked Pending) under the names item comments have (ID, Content, Created,
// Username, LikeCount, DislikeCount, BehaviorDisplay, CommentLiked, CommentDisliked) and Pending,
// with the viewer's votes on each (by comment id).
List articleCommentViews(const std::vector<stores::ArticleCommentEntry>& comments,
                         const std::map<int64_t, stores::VoteFlags>& votes);

}  // namespace vt::articles
