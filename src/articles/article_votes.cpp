/*
 * Answers like and dislike requests for articles and for their comments through two shared routes,
 * one per kind of target. Each route first checks that the target can be voted on, then settles
 * who is voting, runs the operation chosen by target and vote kind, and last reads the voter's
 * flags and the counts back for the JSON reply. The order matters: a refused target gets neither a
 * vote nor a guest cookie, and the reply shows what the database holds after the vote.
 */
#include "articles/article_votes.h"

#include "articles/article_interactions.h"
#include "articles/article_links.h"
#include "core/i18n/translate.h"
#include "core/view/error_reply.h"
#include "core/web/json_reply.h"
#include "db/convert.h"
#include "db/database.h"
#include "services/records/article_records.h"
#include "services/votes/vote_key.h"
#include "stores/articles/article_reads.h"
#include "stores/articles/article_writes.h"
#include "stores/comments/comment_reads.h"
#include "stores/comments/comment_scores.h"

namespace vt::articles {

using namespace vt::db;
using namespace vt::services;
using namespace vt::core;

namespace {

// Fits the article counters to the signature VoteOperation takes, which names a counter by vote
// kind. The store's value on success is dropped; only its error is passed on.
Status adjustArticleVotes(SqlRunner& db, int64_t articleID, VoteKind counter, bool up) {
  auto r = stores::adjustArticleCounter(
      db, articleID, counter == VoteKind::Like ? stores::ArticleCounter::Likes : stores::ArticleCounter::Dislikes, up);
  if (!r) return std::unexpected(r.error());
  return {};
}

// Both operations are built on the first call and then shared by later requests, so they must hold
// nothing of a single vote. The labels go by position: vote cancelled, opposite vote turned, new
// vote inserted, counter raised.
const VoteOperation& articleOperation(VoteKind kind) {
  static const VoteOperation like(VoteTarget::Article, adjustArticleVotes,
                                  {"like cancel update", "like from dislike update", "like insert", "like count+1"});
  static const VoteOperation dislike(
      VoteTarget::Article, adjustArticleVotes,
      {"dislike cancel update", "dislike from like update", "dislike insert", "dislike count+1"});
  return kind == VoteKind::Like ? like : dislike;
}

const VoteOperation& commentOperation(VoteKind kind) {
  static const VoteOperation like(
      VoteTarget::ArticleComment, stores::adjustArticleCommentVotes,
      {"comment like cancel", "comment like from dislike", "comment like insert", "comment like count+1"});
  static const VoteOperation dislike(
      VoteTarget::ArticleComment, stores::adjustArticleCommentVotes,
      {"comment dislike cancel", "comment dislike from like", "comment dislike insert", "comment dislike count+1"});
  return kind == VoteKind::Like ? like : dislike;
}

// The voter of the request; a guest key made for it is set as the cookie.
Voter requestVoter(const http::Request& req, http::Response& res, const RouteContext& ctx) {
  Voter voter = voterFor(req, ctx.viewer());
  // A guest's vote is found again by this key. Without the cookie their next request would come
  // with another new key, and could neither cancel nor turn this vote.
  if (voter.freshKey) res.setCookie(voteAnonCookie(voter.anonKey));
  return voter;
}

void articleVoteRoute(http::Request& req, http::Response& res, const RouteContext& ctx, VoteKind kind) {
  Database& db = ctx.db();
  const int64_t articleID = articleIDFromPath(req, ctx);
  // On refusal the check has already written the reply, so nothing more may be sent here.
  if (!requirePublishedArticleJSON(req, res, db, articleID)) return;
  const Voter voter = requestVoter(req, res, ctx);
  if (Status voted = articleOperation(kind).run(db, articleID, kind, voter); !voted) {
    return respondError(req, res, voted.error());
  }
  // Read under the same voter key the vote ran with, so a like just cancelled comes back as liked
  // false.
  auto flags = stores::readVoteFlags(db, VoteTarget::Article, voter.key(), articleID);
  if (!flags) return respondError(req, res, flags.error());
  auto figures = stores::readArticleVoteFigures(db, articleID);
  if (!figures) return respondError(req, res, figures.error());
  // No row, as when the article went away after the vote, shows zeros instead of an error.
  const stores::ArticleVoteFigures shown = figures->value_or(stores::ArticleVoteFigures{});
  jsonPayload(res, true,
              Map{{"like_count", shown.likeCount},
                  {"dislike_count", shown.dislikeCount},
                  {"liked", flags->liked},
                  {"disliked", flags->disliked},
                  {"article_id", articleID}});
}

void commentVoteRoute(http::Request& req, http::Response& res, const RouteContext& ctx, VoteKind kind) {
  Database& db = ctx.db();
  const int64_t articleID = articleIDFromPath(req, ctx);
  const int64_t commentID = parseInt64Clamped(req.pathValue("comment_id"));
  // The comment is looked up together with the article from the address. The vote below goes by
  // the comment's id alone, so this check has to come first; anything but a visible comment gets
  // the same 404.
  auto status = stores::readArticleCommentStatus(db, articleID, commentID);
  if (!status) return respondError(req, res, status.error());
  if (*status != stores::CommentStatus::Visible) return jsonMsg(res, 404, false, T("error_invalid_request"));
  const Voter voter = requestVoter(req, res, ctx);
  if (Status voted = commentOperation(kind).run(db, commentID, kind, voter); !voted) {
    return respondError(req, res, voted.error());
  }
  auto flags = stores::readVoteFlags(db, VoteTarget::ArticleComment, voter.key(), commentID);
  if (!flags) return respondError(req, res, flags.error());
  auto figures = stores::readArticleCommentFigures(db, commentID);
  if (!figures) return respondError(req, res, figures.error());
  const stores::ArticleCommentFigures shown = figures->value_or(stores::ArticleCommentFigures{});
  jsonPayload(res, true,
              Map{{"like_count", shown.likeCount},
                  {"dislike_count", shown.dislikeCount},
                  {"behavior_score", shown.behaviorScore},
                  {"comment_id", commentID},
                  {"liked", flags->liked},
                  {"disliked", flags->disliked}});
}

}  // namespace

void HandleAPIArticleLike(http::Request& req, http::Response& res, const RouteContext& ctx) {
  articleVoteRoute(req, res, ctx, VoteKind::Like);
}
void HandleAPIArticleDislike(http::Request& req, http::Response& res, const RouteContext& ctx) {
  articleVoteRoute(req, res, ctx, VoteKind::Dislike);
}
void HandleAPIArticleCommentLike(http::Request& req, http::Response& res, const RouteContext& ctx) {
  commentVoteRoute(req, res, ctx, VoteKind::Like);
}
void HandleAPIArticleCommentDislike(http::Request& req, http::Response& res, const RouteContext& ctx) {
  commentVoteRoute(req, res, ctx, VoteKind::Dislike);
}

}  // namespace vt::articles
