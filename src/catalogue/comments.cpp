#include "catalogue/comments.h"

#include "catalogue/item_path_ids.h"
#include "catalogue/item_published.h"
#include "db/database.h"
#include "core/i18n/translate.h"
#include "core/session/request_context.h"
#include "core/web/json_reply.h"
#include "services/comments/comment_post.h"

namespace vt::catalogue {

using namespace vt::db;
using namespace vt::services;
using namespace vt::core;

namespace {

void handleAPIItemCommentByID(http::Response& res, const http::Request& req, int64_t itemID) {
  const RequestContext* context = requireRequestContext(req, res);
  if (!context) return;
  auto comment = readCommentPost(req, context->user());
  if (!comment) return jsonMsg(res, comment.error().status, false, T(comment.error().messageKey));

  Database* db = context->db().get();
  if (!db) return jsonMsg(res, 500, false, "db");
  if (!requirePublishedItemJSON(res, *db, itemID)) return;
  storePostedComment(res, db, stores::CommentTarget::Item, itemID, *comment);
}

void commentRoute(http::Request& req, http::Response& res, int64_t itemID) {
  if (req.method != "POST") return res.error(405, "method");
  if (itemID <= 0) return jsonMsg(res, 400, false, T("error_invalid_request"));
  handleAPIItemCommentByID(res, req, itemID);
}

}  // namespace

void HandleAPISoftItemCommentPost(http::Request& req, http::Response& res) {
  commentRoute(req, res, itemIDFromRefPath(req));
}

void HandleAPIItemCommentPost(http::Request& req, http::Response& res) {
  commentRoute(req, res, itemIDFromNumericPath(req));
}

}  // namespace vt::catalogue
