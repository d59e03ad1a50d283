#pragma once
// Likes and dislikes of items and of item comments, by signed-in users (keyed by user id) and
// by guests (keyed by the browser's vt_vote_vid cookie). A voter holds at most one of the two
// votes on a target: the same vote again withdraws it, the other vote replaces it.
#include <cstdint>
#include <string>
#include <string_view>

#include "core/db/sql_runner.h"
#include "platform/base/error.h"
#include "platform/http/handler.h"

namespace vt {

inline constexpr std::string_view kVoteAnonCookie = "vt_vote_vid";

// The request's guest key (its first vt_vote_vid cookie, trimmed, 16 to 64 bytes), or empty.
std::string usableVoteAnonKey(const http::Request& req);
// The request's guest key, else a new one (64 hex digits) set as the cookie on the response.
std::string ensureVoteAnonKey(http::Response& res, const http::Request& req);

struct VoteFlags {
  bool liked = false;
  bool disliked = false;
};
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

bool voteMySQLDuplicateErr(const Error* err);
// "[vote] <label> item_id=<target> user_id=<user> err=<text>", only with app.debug on.
void logVoteDBErr(std::string_view label, int64_t targetID, int64_t userID, const Error& err);

void HandleAPISoftItemLike(http::Request& req, http::Response& res);        // POST /api/soft/{ref}/like
void HandleAPISoftItemDislike(http::Request& req, http::Response& res);     // POST /api/soft/{ref}/dislike
void HandleAPIItemLike(http::Request& req, http::Response& res);            // POST /api/item/{id}/like
void HandleAPIItemDislike(http::Request& req, http::Response& res);         // POST /api/item/{id}/dislike
void HandleAPISoftCommentLike(http::Request& req, http::Response& res);     // POST /api/soft/{ref}/comment/{comment_id}/like
void HandleAPISoftCommentDislike(http::Request& req, http::Response& res);  // .../dislike

}  // namespace vt
