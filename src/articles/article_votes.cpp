#include "articles/article_votes.h"

#include "articles/article_interactions.h"
#include "articles/article_links.h"
#include "db/convert.h"
#include "db/database.h"
#include "core/i18n/translate.h"
#include "core/session/session_user.h"
#include "core/web/json_reply.h"
#include "services/item_files/row_field.h"
#include "services/records/article_records.h"

namespace vt {

namespace {

Status adjustArticleVotes(SqlRunner* db, int64_t articleID, VoteKind counter, int delta) {
  auto r = adjustArticleCounter(*db, articleID, counter == VoteKind::Like ? ArticleCounter::Likes : ArticleCounter::Dislikes,
                                delta > 0);
  if (!r) return std::unexpected(r.error());
  return {};
}

// A like raises the score and a dislike lowers it; withdrawing either does the reverse. Every
// decrease stops at 0.
Status adjustCommentVotes(SqlRunner* db, int64_t commentID, VoteKind counter, int delta) {
  const bool like = counter == VoteKind::Like;
  const bool scoreUp = like == (delta > 0);
  std::string count = like ? "like_count" : "dislike_count";
  std::string sql = "UPDATE vt_article_comments SET " + count + " = " +
                    (delta > 0 ? count + " + 1" : "GREATEST(" + count + ", 1) - 1") + ", behavior_score = " +
                    (scoreUp ? "behavior_score + 1" : "GREATEST(behavior_score, 1) - 1") + " WHERE id = ?";
  if (auto r = db->UpdatePrepared(sql, {commentID}); !r) return std::unexpected(r.error());
  return {};
}

const VoteOperation& articleOperation(VoteKind kind) {
  static const VoteOperation like(kArticleVoteTables, adjustArticleVotes,
                                  {"like cancel update", "like from dislike update", "like insert", "like count+1"});
  static const VoteOperation dislike(
      kArticleVoteTables, adjustArticleVotes,
      {"dislike cancel update", "dislike from like update", "dislike insert", "dislike count+1"});
  return kind == VoteKind::Like ? like : dislike;
}

const VoteOperation& commentOperation(VoteKind kind) {
  static const VoteOperation like(kArticleCommentVoteTables, adjustCommentVotes,
                                  {"comment like cancel", "comment like from dislike", "comment like insert",
                                   "comment like count+1"});
  static const VoteOperation dislike(kArticleCommentVoteTables, adjustCommentVotes,
                                     {"comment dislike cancel", "comment dislike from like", "comment dislike insert",
                                      "comment dislike count+1"});
  return kind == VoteKind::Like ? like : dislike;
}

Map countsOf(SqlRunner* db, std::string_view sql, int64_t id, std::initializer_list<const char*> columns) {
  Map out;
  auto row = db->GetRowPrepared(sql, {id});
  for (const char* c : columns) out[c] = row && *row ? toInt64(rowField(**row, c)) : int64_t{0};
  return out;
}

void articleVoteRoute(http::Request& req, http::Response& res, VoteKind kind) {
  if (req.method != "POST") return res.error(405, "method");
  std::optional<SessionUser> user = GetSessionUser(req);
  auto db = GetDB();
  if (!db) return jsonMsg(res, 500, false, "db");
  const int64_t articleID = articleIDFromPath(req);
  if (!articleIsPublished(db.get(), articleID)) return jsonMsg(res, 404, false, T("article_not_found"));
  const Voter voter = voterFor(res, req, user);
  if (auto failure = articleOperation(kind).run(db.get(), articleID, kind, voter)) {
    return jsonMsg(res, failure->status, false, failure->message);
  }
  VoteFlags flags = voteFlags(db.get(), kArticleVoteTables, voter, articleID);
  Map data = countsOf(db.get(), "SELECT like_count, dislike_count FROM vt_articles WHERE id = ?", articleID,
                      {"like_count", "dislike_count"});
  data["liked"] = flags.liked;
  data["disliked"] = flags.disliked;
  data["article_id"] = articleID;
  jsonPayload(res, true, data);
}

void commentVoteRoute(http::Request& req, http::Response& res, VoteKind kind) {
  if (req.method != "POST") return res.error(405, "method");
  std::optional<SessionUser> user = GetSessionUser(req);
  const int64_t articleID = articleIDFromPath(req);
  const int64_t commentID = parseInt64Clamped(req.pathValue("comment_id"));
  auto db = GetDB();
  if (!db) return jsonMsg(res, 500, false, "db");
  auto comment = db->GetRowPrepared("SELECT id, article_id, status FROM vt_article_comments WHERE id = ? AND article_id = ?",
                                    {commentID, articleID});
  if (!comment || !*comment || toInt64(rowField(**comment, "status")) != 1) {
    return jsonMsg(res, 404, false, T("error_invalid_request"));
  }
  const Voter voter = voterFor(res, req, user);
  if (auto failure = commentOperation(kind).run(db.get(), commentID, kind, voter)) {
    return jsonMsg(res, failure->status, false, failure->message);
  }
  VoteFlags flags = voteFlags(db.get(), kArticleCommentVoteTables, voter, commentID);
  Map data = countsOf(db.get(), "SELECT like_count, dislike_count, behavior_score FROM vt_article_comments WHERE id = ?",
                      commentID, {"like_count", "dislike_count", "behavior_score"});
  data["comment_id"] = commentID;
  data["liked"] = flags.liked;
  data["disliked"] = flags.disliked;
  jsonPayload(res, true, data);
}

}  // namespace

void HandleAPIArticleLike(http::Request& req, http::Response& res) { articleVoteRoute(req, res, VoteKind::Like); }
void HandleAPIArticleDislike(http::Request& req, http::Response& res) { articleVoteRoute(req, res, VoteKind::Dislike); }
void HandleAPIArticleCommentLike(http::Request& req, http::Response& res) {
  commentVoteRoute(req, res, VoteKind::Like);
}
void HandleAPIArticleCommentDislike(http::Request& req, http::Response& res) {
  commentVoteRoute(req, res, VoteKind::Dislike);
}

}  // namespace vt
