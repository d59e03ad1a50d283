#include "articles/article_comments.h"

#include "articles/article_links.h"
#include "articles/article_interactions.h"
#include "db/convert.h"
#include "db/database.h"
#include "core/view/error_reply.h"
#include "core/session/request_context.h"
#include "core/i18n/translate.h"
#include "core/web/json_reply.h"
#include "services/comments/comment_post.h"
#include "services/item_files/row_field.h"
#include "services/records/article_records.h"

namespace vt::articles {

using namespace vt::db;
using namespace vt::services;
using namespace vt::core;

void HandleAPIArticleCommentPost(http::Request& req, http::Response& res) {
  if (req.method != "POST") return res.error(405, "method");
  const RequestContext* context = requireRequestContext(req, res);
  if (!context) return;
  const int64_t articleID = articleIDFromPath(req);
  auto comment = readCommentPost(req, context->user());
  if (!comment) return jsonMsg(res, comment.error().status, false, T(comment.error().messageKey));
  Database* db = context->db().get();
  if (!db) return jsonMsg(res, 500, false, "db");
  auto published = readArticlePublished(*db, articleID);
  if (!published) return respondError(req, res, published.error());
  if (!*published) return jsonMsg(res, 404, false, T("article_not_found"));
  storePostedComment(res, db, stores::CommentTarget::Article, articleID, *comment);
}

}  // namespace vt::articles
