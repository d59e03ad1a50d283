#include "catalogue/votes.h"

#include <algorithm>
#include <ctime>
#include <optional>

#include "catalogue/item_path_ids.h"
#include "catalogue/item_published.h"
#include "core/i18n/translate.h"
#include "core/session/request_context.h"
#include "core/web/json_reply.h"
#include "db/convert.h"
#include "db/database.h"
#include "stores/comments/comment_reads.h"
#include "stores/comments/comment_scores.h"
#include "stores/votes/item_vote_counts.h"

namespace vt::catalogue {

using namespace vt::db;
using namespace vt::services;
using namespace vt::core;

namespace {

// A like raises the comment's score and a dislike lowers it; withdrawing either does the reverse.
Status adjustCommentScore(SqlRunner& db, int64_t commentID, VoteKind counter, bool up) {
  const int delta = up ? 1 : -1;
  return stores::adjustItemCommentScore(db, commentID, counter == VoteKind::Like ? delta : -delta,
                                        static_cast<int64_t>(std::time(nullptr)));
}

const VoteOperation& itemOperation(VoteKind kind) {
  static const VoteOperation like(VoteTarget::Item, stores::adjustItemVoteCount,
                                  {"like cancel update", "like from dislike update", "like insert", "like count+1"});
  static const VoteOperation dislike(
      VoteTarget::Item, stores::adjustItemVoteCount,
      {"dislike cancel update", "dislike from like update", "dislike insert", "dislike count+1"});
  return kind == VoteKind::Like ? like : dislike;
}

const VoteOperation& commentOperation(VoteKind kind) {
  static const VoteOperation like(VoteTarget::ItemComment, adjustCommentScore,
                                  {"comment like cancel score", "comment like from dislike score+1",
                                   "comment like insert", "comment like score+1"});
  static const VoteOperation dislike(VoteTarget::ItemComment, adjustCommentScore,
                                     {"comment dislike cancel score+1", "comment dislike from like score-1",
                                      "comment dislike insert", "comment dislike score-1"});
  return kind == VoteKind::Like ? like : dislike;
}

void jsonVotePayload(http::Response& res, SqlRunner& db, int64_t itemID, const Voter& voter) {
  auto counts = stores::readItemVoteCounts(db, itemID);
  auto flags = stores::readVoteFlags(db, VoteTarget::Item, voter.key(), itemID);
  if (!counts || !flags) return jsonMsg(res, 500, false, T("error_invalid_request"));
  const stores::VoteCounts shown = counts->value_or(stores::VoteCounts{});
  jsonPayload(res, true,
              Map{{"liked", flags->liked},
                  {"disliked", flags->disliked},
                  {"like_count", shown.likes},
                  {"dislike_count", shown.dislikes},
                  {"item_id", itemID}});
}

void jsonCommentVotePayload(http::Response& res, SqlRunner& db, int64_t commentID, const Voter& voter) {
  auto score = stores::readItemCommentScore(db, commentID);
  auto flags = stores::readVoteFlags(db, VoteTarget::ItemComment, voter.key(), commentID);
  if (!score || !flags) return jsonMsg(res, 500, false, T("error_invalid_request"));
  jsonPayload(res, true,
              Map{{"comment_id", commentID},
                  {"behavior_display", std::max<int64_t>(score->value_or(0), 0)},
                  {"liked", flags->liked},
                  {"disliked", flags->disliked}});
}

void handleItemVoteByID(http::Response& res, const http::Request& req, int64_t itemID, VoteKind kind) {
  const RequestContext* context = requireRequestContext(req, res);
  if (!context) return;
  Database* db = context->db().get();
  if (!db) return jsonMsg(res, 500, false, "db");
  if (!requirePublishedItemJSON(res, *db, itemID)) return;
  Voter voter = voterFor(res, req, context->user(), context->config().get());
  if (auto failure = itemOperation(kind).run(*db, itemID, kind, voter, context->debug())) {
    return jsonMsg(res, failure->status, false, failure->message);
  }
  jsonVotePayload(res, *db, itemID, voter);
}

void handleCommentVoteByIDs(http::Response& res, const http::Request& req, int64_t itemID, int64_t commentID,
                            VoteKind kind) {
  const RequestContext* context = requireRequestContext(req, res);
  if (!context) return;
  Database* db = context->db().get();
  if (!db) return jsonMsg(res, 500, false, "db");
  auto visible = stores::visibleCommentOnPublishedItem(*db, itemID, commentID);
  if (!visible) return jsonMsg(res, 500, false, T("error_invalid_request"));
  if (!*visible) return jsonMsg(res, 404, false, T("comment_not_found"));
  Voter voter = voterFor(res, req, context->user(), context->config().get());
  if (auto failure = commentOperation(kind).run(*db, commentID, kind, voter, context->debug())) {
    return jsonMsg(res, failure->status, false, failure->message);
  }
  jsonCommentVotePayload(res, *db, commentID, voter);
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

}  // namespace vt::catalogue
