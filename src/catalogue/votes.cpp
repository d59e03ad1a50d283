/*
 * Records likes and dislikes on items and on their comments and answers with the resulting state.
 * Each handler picks an id source and a vote kind and enters one of two routes, which check the
 * ids, check that the target may be voted on, identify the voter, run the vote operation and read
 * back counts and flags. The routes differ in their operation: an item vote adjusts a count of its
 * kind, a comment vote moves one score up or down. The same voter object must serve the write and
 * the read-back.
 */
#include "catalogue/votes.h"

#include <algorithm>
#include <ctime>
#include <optional>

#include "catalogue/item_path_ids.h"
#include "catalogue/item_published.h"
#include "core/i18n/translate.h"
#include "core/view/error_reply.h"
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
  // Both kinds share one score, so the sign flips for dislikes: a new dislike is up = true, delta
  // 1, and stores -1; withdrawing it is up = false, delta -1, and stores +1. The parameters match
  // those of adjustItemVoteCount so that either can be given to a VoteOperation.
  const int delta = up ? 1 : -1;
  return stores::adjustItemCommentScore(db, commentID, counter == VoteKind::Like ? delta : -delta,
                                        static_cast<int64_t>(std::time(nullptr)));
}

// The operations are built on first use and live until the program ends, so the returned reference
// stays valid and is shared between requests; keep them free of per-request state. The labels go
// by position: cancel, switch from the opposite vote, insert, count.
const VoteOperation& itemOperation(VoteKind kind) {
  static const VoteOperation like(VoteTarget::Item, stores::adjustItemVoteCount,
                                  {"like cancel update", "like from dislike update", "like insert", "like count+1"});
  static const VoteOperation dislike(
      VoteTarget::Item, stores::adjustItemVoteCount,
      {"dislike cancel update", "dislike from like update", "dislike insert", "dislike count+1"});
  return kind == VoteKind::Like ? like : dislike;
}

// Same arrangement as itemOperation, but the adjuster is adjustCommentScore, so a like and a
// dislike act on one number instead of two counters.
const VoteOperation& commentOperation(VoteKind kind) {
  static const VoteOperation like(VoteTarget::ItemComment, adjustCommentScore,
                                  {"comment like cancel score", "comment like from dislike score+1",
                                   "comment like insert", "comment like score+1"});
  static const VoteOperation dislike(VoteTarget::ItemComment, adjustCommentScore,
                                     {"comment dislike cancel score+1", "comment dislike from like score-1",
                                      "comment dislike insert", "comment dislike score-1"});
  return kind == VoteKind::Like ? like : dislike;
}

// Reads the counts and the voter's flags afresh after the vote, so the answer shows what is
// stored, including votes others cast meanwhile. A failed read gives an error reply although the
// vote has already run.
void jsonVotePayload(const http::Request& req, http::Response& res, SqlRunner& db, int64_t itemID, const Voter& voter) {
  auto counts = stores::readItemVoteCounts(db, itemID);
  if (!counts) return respondError(req, res, counts.error());
  auto flags = stores::readVoteFlags(db, VoteTarget::Item, voter.key(), itemID);
  if (!flags) return respondError(req, res, flags.error());
  // No counts row is answered as zero likes and zero dislikes.
  const stores::VoteCounts shown = counts->value_or(stores::VoteCounts{});
  jsonPayload(res, true,
              Map{{"liked", flags->liked},
                  {"disliked", flags->disliked},
                  {"like_count", shown.likes},
                  {"dislike_count", shown.dislikes},
                  {"item_id", itemID}});
}

void jsonCommentVotePayload(const http::Request& req, http::Response& res, SqlRunner& db, int64_t commentID,
                            const Voter& voter) {
  auto score = stores::readItemCommentScore(db, commentID);
  if (!score) return respondError(req, res, score.error());
  auto flags = stores::readVoteFlags(db, VoteTarget::ItemComment, voter.key(), commentID);
  if (!flags) return respondError(req, res, flags.error());
  jsonPayload(res, true,
              Map{{"comment_id", commentID},
                  {"behavior_display", std::max<int64_t>(score->value_or(0), 0)},
                  {"liked", flags->liked},
                  {"disliked", flags->disliked}});
}

// The voter of the request; a guest key made for it is set as the cookie.
Voter requestVoter(const http::Request& req, http::Response& res, const RouteContext& ctx) {
  // Called after the checks on the target, so a request refused there makes no guest key, and
  // before any vote answer is written, since the cookie travels in the response headers.
  Voter voter = voterFor(req, ctx.viewer());
  if (voter.freshKey) res.setCookie(voteAnonCookie(voter.anonKey));
  return voter;
}

void itemVoteRoute(http::Request& req, http::Response& res, const RouteContext& ctx, int64_t itemID, VoteKind kind) {
  if (itemID <= 0) return jsonMsg(res, 400, false, T("error_invalid_request"));
  Database& db = ctx.db();
  // The check is handed the response and the route ends here on false, adding no answer of its
  // own.
  if (!requirePublishedItemJSON(req, res, db, itemID)) return;
  const Voter voter = requestVoter(req, res, ctx);
  // A guest's new key is in voter but not in the request's cookies, so the same object goes on to
  // the payload; working out the voter again from the request could miss the vote just cast.
  if (Status voted = itemOperation(kind).run(db, itemID, kind, voter); !voted) {
    return respondError(req, res, voted.error());
  }
  jsonVotePayload(req, res, db, itemID, voter);
}

void commentVoteRoute(http::Request& req, http::Response& res, const RouteContext& ctx, VoteKind kind) {
  const int64_t itemID = itemIDFromRefPath(req, ctx);
  const int64_t commentID = parseInt64Clamped(req.pathValue("comment_id"));
  if (itemID <= 0 || commentID <= 0) return jsonMsg(res, 400, false, T("error_invalid_request"));
  Database& db = ctx.db();
  // The comment is looked up together with its item, so an id pair that doesn't belong together
  // gets the 404. From here on the comment id alone is used, which makes this the one place where
  // the item matters.
  auto visible = stores::visibleCommentOnPublishedItem(db, itemID, commentID);
  if (!visible) return respondError(req, res, visible.error());
  if (!*visible) return jsonMsg(res, 404, false, T("comment_not_found"));
  const Voter voter = requestVoter(req, res, ctx);
  if (Status voted = commentOperation(kind).run(db, commentID, kind, voter); !voted) {
    return respondError(req, res, voted.error());
  }
  jsonCommentVotePayload(req, res, db, commentID, voter);
}

}  // namespace

// The item handlers come in two pairs that differ in how the path names the item: these resolve a
// reference, which needs the route context.
void HandleAPISoftItemLike(http::Request& req, http::Response& res, const RouteContext& ctx) {
  itemVoteRoute(req, res, ctx, itemIDFromRefPath(req, ctx), VoteKind::Like);
}
void HandleAPISoftItemDislike(http::Request& req, http::Response& res, const RouteContext& ctx) {
  itemVoteRoute(req, res, ctx, itemIDFromRefPath(req, ctx), VoteKind::Dislike);
}
// This pair reads a plain numeric id and needs no context; the shared route rejects zero and
// negative ids for both pairs.
void HandleAPIItemLike(http::Request& req, http::Response& res, const RouteContext& ctx) {
  itemVoteRoute(req, res, ctx, itemIDFromNumericPath(req), VoteKind::Like);
}
void HandleAPIItemDislike(http::Request& req, http::Response& res, const RouteContext& ctx) {
  itemVoteRoute(req, res, ctx, itemIDFromNumericPath(req), VoteKind::Dislike);
}
void HandleAPISoftCommentLike(http::Request& req, http::Response& res, const RouteContext& ctx) {
  commentVoteRoute(req, res, ctx, VoteKind::Like);
}
void HandleAPISoftCommentDislike(http::Request& req, http::Response& res, const RouteContext& ctx) {
  commentVoteRoute(req, res, ctx, VoteKind::Dislike);
}

}  // namespace vt::catalogue
