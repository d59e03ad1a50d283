#pragma once
// What a viewer sees of an article's votes and comments.
#include <cstdint>
#include <optional>
#include <string_view>

#include "core/session/session_user.h"
#include "db/sql_runner.h"
#include "platform/base/value.h"
#include "platform/http/request.h"
#include "platform/http/response.h"
#include "services/votes/vote_toggle.h"

namespace vt::articles {

inline constexpr int kArticlePageCommentLimit = 100;

// The article exists and is published: only then does it take votes, favourites and comments.
// Otherwise answers 404 "article_not_found", or passes a failed read to respondError, and returns
// false.
bool requirePublishedArticleJSON(const http::Request& req, http::Response& res, db::SqlRunner& db, int64_t articleID);

// The viewer: the signed-in user, else the guest under `guestKey`.
services::Voter articleViewer(const std::optional<core::SessionUser>& viewer, std::string_view guestKey);

// The newest visible comments under the names item comments have (ID, Content, Created, Username,
// LikeCount, DislikeCount, BehaviorDisplay, CommentLiked, CommentDisliked) and Pending, at most
// 100; a signed-in viewer also sees their own comments held for review, marked Pending.
[[nodiscard]] Result<List> articleLoadVisibleComments(db::SqlRunner& db, int64_t articleID,
                                                      const services::Voter& viewer);

}  // namespace vt::articles
