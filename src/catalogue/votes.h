#pragma once
// Likes and dislikes of items and of item comments, by signed-in users and by guests.
#include <cstdint>
#include <string>
#include <string_view>

#include "db/sql_runner.h"
#include "platform/base/error.h"
#include "platform/http/handler.h"
#include "services/votes/vote_key.h"
#include "services/votes/vote_toggle.h"

namespace vt {

inline constexpr VoteTables kItemVoteTables{"vt_item_likes", "vt_item_dislikes", "vt_item_like_guests",
                                            "vt_item_dislike_guests", "item_id", true};
inline constexpr VoteTables kItemCommentVoteTables{"vt_comment_likes", "vt_comment_dislikes", "vt_comment_like_guests",
                                                   "vt_comment_dislike_guests", "comment_id", true};

// A failed read counts as no vote; guest readers answer no vote for a blank key.
VoteFlags userVoteFlags(SqlRunner* db, int64_t userID, int64_t itemID);
VoteFlags guestVoteFlags(SqlRunner* db, std::string_view key, int64_t itemID);
VoteFlags userCommentVoteFlags(SqlRunner* db, int64_t userID, int64_t commentID);
VoteFlags guestCommentVoteFlags(SqlRunner* db, std::string_view key, int64_t commentID);

struct ItemVoteCounts {
  int64_t likes = 0;
  int64_t dislikes = 0;
};
ItemVoteCounts fetchItemVoteCounts(SqlRunner* db, int64_t itemID);
// The comment is visible (status 1), belongs to the item, and the item is published.
bool verifyPublishedCommentOnItem(SqlRunner* db, int64_t itemID, int64_t commentID);
Status updateCommentBehaviorScore(SqlRunner* db, int64_t commentID, int delta);

void HandleAPISoftItemLike(http::Request& req, http::Response& res);        // POST /api/soft/{ref}/like
void HandleAPISoftItemDislike(http::Request& req, http::Response& res);     // POST /api/soft/{ref}/dislike
void HandleAPIItemLike(http::Request& req, http::Response& res);            // POST /api/item/{id}/like
void HandleAPIItemDislike(http::Request& req, http::Response& res);         // POST /api/item/{id}/dislike
void HandleAPISoftCommentLike(http::Request& req, http::Response& res);     // POST /api/soft/{ref}/comment/{comment_id}/like
void HandleAPISoftCommentDislike(http::Request& req, http::Response& res);  // .../dislike

}  // namespace vt
