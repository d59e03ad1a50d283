/*
 * Stores a member's comment on an article once the posted body has been read and the article is
 * known to be published, and replies with the stored comment.
 */
#include "articles/article_comments.h"

#include "articles/article_interactions.h"
#include "articles/article_links.h"
#include "core/i18n/translate.h"
#include "core/view/error_reply.h"
#include "core/web/json_reply.h"
#include "db/convert.h"
#include "db/database.h"
#include "services/comments/comment_post.h"

namespace vt::articles {

using namespace vt::db;
using namespace vt::services;
using namespace vt::core;

void HandleAPIArticleCommentPost(http::Request& req, http::Response& res, const MemberContext& ctx) {
  const int64_t articleID = articleIDFromPath(req, ctx);
  auto comment = readCommentPost(req.body, ctx.user().ID);
  // The body is judged before the article is looked up, so a malformed post costs no status read.
  // The error's message is a translation key, which T turns into text.
  if (!comment) return jsonMsg(res, 400, false, T(comment.error().message));
  Database& db = ctx.db();
  if (!requirePublishedArticleJSON(req, res, db, articleID)) return;
  auto stored = storePostedComment(db, stores::CommentTarget::Article, articleID, *comment);
  if (!stored) return respondError(req, res, stored.error());
  jsonPayload(res, true, postedCommentReply(*stored));
}

}  // namespace vt::articles
