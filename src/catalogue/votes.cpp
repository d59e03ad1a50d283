#include "catalogue/votes.h"

#include <algorithm>
#include <ctime>
#include <optional>

#include "catalogue/item_path_ids.h"
#include "catalogue/item_published.h"
#include "catalogue/row_column.h"
#include "db/convert.h"
#include "db/database.h"
#include "core/i18n/translate.h"
#include "core/session/session_user.h"
#include "core/web/json_reply.h"

namespace vt {

namespace {

Status adjustItemCounter(SqlRunner* db, int64_t itemID, VoteKind counter, int delta) {
  const char* sql =
      counter == VoteKind::Like
          ? (delta > 0 ? "UPDATE vt_items SET like_count = like_count + 1 WHERE id = ?"
                       : "UPDATE vt_items SET like_count = GREATEST(like_count - 1, 0) WHERE id = ?")
          : (delta > 0 ? "UPDATE vt_items SET dislike_count = COALESCE(dislike_count, 0) + 1 WHERE id = ?"
                       : "UPDATE vt_items SET dislike_count = GREATEST(COALESCE(dislike_count, 0) - 1, 0) WHERE id = ?");
  if (auto r = db->UpdatePrepared(sql, {itemID}); !r) return std::unexpected(r.error());
  return {};
}

// A like raises the comment's score and a dislike lowers it; withdrawing either does the reverse.
Status adjustCommentScore(SqlRunner* db, int64_t commentID, VoteKind counter, int delta) {
  return updateCommentBehaviorScore(db, commentID, counter == VoteKind::Like ? delta : -delta);
}

const VoteOperation& itemOperation(VoteKind kind) {
  static const VoteOperation like(kItemVoteTables, adjustItemCounter,
                                  {"like cancel update", "like from dislike update", "like insert", "like count+1"});
  static const VoteOperation dislike(
      kItemVoteTables, adjustItemCounter,
      {"dislike cancel update", "dislike from like update", "dislike insert", "dislike count+1"});
  return kind == VoteKind::Like ? like : dislike;
}

const VoteOperation& commentOperation(VoteKind kind) {
  static const VoteOperation like(kItemCommentVoteTables, adjustCommentScore,
                                  {"comment like cancel score", "comment like from dislike score+1",
                                   "comment like insert", "comment like score+1"});
  static const VoteOperation dislike(kItemCommentVoteTables, adjustCommentScore,
                                     {"comment dislike cancel score+1", "comment dislike from like score-1",
                                      "comment dislike insert", "comment dislike score-1"});
  return kind == VoteKind::Like ? like : dislike;
}

void jsonVotePayload(http::Response& res, SqlRunner* db, int64_t itemID, const Voter& voter) {
  ItemVoteCounts counts = fetchItemVoteCounts(db, itemID);
  VoteFlags f = voter.guest() ? guestVoteFlags(db, voter.anonKey, itemID) : userVoteFlags(db, voter.userID, itemID);
  jsonPayload(res, true,
              Map{{"liked", f.liked}, {"disliked", f.disliked}, {"like_count", counts.likes},
                  {"dislike_count", counts.dislikes}, {"item_id", itemID}});
}

void jsonCommentVotePayload(http::Response& res, SqlRunner* db, int64_t commentID, const Voter& voter) {
  int64_t score = 0;
  if (auto row = db->GetRowPrepared("SELECT behavior_score FROM vt_item_comments WHERE id = ?", {commentID}); row && *row) {
    score = toInt64(column(**row, "behavior_score"));
  }
  VoteFlags f = voter.guest() ? guestCommentVoteFlags(db, voter.anonKey, commentID)
                              : userCommentVoteFlags(db, voter.userID, commentID);
  jsonPayload(res, true,
              Map{{"comment_id", commentID}, {"behavior_display", std::max<int64_t>(score, 0)}, {"liked", f.liked},
                  {"disliked", f.disliked}});
}

void handleItemVoteByID(http::Response& res, const http::Request& req, int64_t itemID, VoteKind kind) {
  std::optional<SessionUser> user = GetSessionUser(req);
  auto db = GetDB();
  if (!db) return jsonMsg(res, 500, false, "db");
  if (!requirePublishedItemJSON(res, *db, itemID)) return;
  Voter voter = voterFor(res, req, user);
  if (auto failure = itemOperation(kind).run(db.get(), itemID, kind, voter)) {
    return jsonMsg(res, failure->status, false, failure->message);
  }
  jsonVotePayload(res, db.get(), itemID, voter);
}

void handleCommentVoteByIDs(http::Response& res, const http::Request& req, int64_t itemID, int64_t commentID,
                            VoteKind kind) {
  std::optional<SessionUser> user = GetSessionUser(req);
  auto db = GetDB();
  if (!db) return jsonMsg(res, 500, false, "db");
  if (!verifyPublishedCommentOnItem(db.get(), itemID, commentID)) {
    return jsonMsg(res, 404, false, T("comment_not_found"));
  }
  Voter voter = voterFor(res, req, user);
  if (auto failure = commentOperation(kind).run(db.get(), commentID, kind, voter)) {
    return jsonMsg(res, failure->status, false, failure->message);
  }
  jsonCommentVotePayload(res, db.get(), commentID, voter);
}

void itemVoteRoute(http::Request& req, http::Response& res, int64_t itemID, VoteKind kind) {
  if (req.method != "POST") return res.error(405, "method");
  if (itemID <= 0) return jsonMsg(res, 400, false, T("error_invalid_request"));
  handleItemVoteByID(res, req, itemID, kind);
}

void commentVoteRoute(http::Request& req, http::Response& res, VoteKind kind) {
  if (req.method != "POST") return res.error(405, "method");
  int64_t itemID = itemIDFromRefPath(req);
  int64_t commentID = parseInt64Clamped(req.pathValue("comment_id"));
  if (itemID <= 0 || commentID <= 0) return jsonMsg(res, 400, false, T("error_invalid_request"));
  handleCommentVoteByIDs(res, req, itemID, commentID, kind);
}

}  // namespace

void HandleAPISoftItemLike(http::Request& req, http::Response& res) {
  itemVoteRoute(req, res, itemIDFromRefPath(req), VoteKind::Like);
}
void HandleAPISoftItemDislike(http::Request& req, http::Response& res) {
  itemVoteRoute(req, res, itemIDFromRefPath(req), VoteKind::Dislike);
}
void HandleAPIItemLike(http::Request& req, http::Response& res) {
  itemVoteRoute(req, res, itemIDFromNumericPath(req), VoteKind::Like);
}
void HandleAPIItemDislike(http::Request& req, http::Response& res) {
  itemVoteRoute(req, res, itemIDFromNumericPath(req), VoteKind::Dislike);
}
void HandleAPISoftCommentLike(http::Request& req, http::Response& res) { commentVoteRoute(req, res, VoteKind::Like); }
void HandleAPISoftCommentDislike(http::Request& req, http::Response& res) {
  commentVoteRoute(req, res, VoteKind::Dislike);
}

}  // namespace vt
