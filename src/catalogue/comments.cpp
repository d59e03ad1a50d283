/*
 * Takes a comment posted on an item and answers in JSON. Both routes differ only in how they get
 * the item id from the path; one helper then reads the post, requires a published item and stores
 * the comment.
 */
#include "catalogue/comments.h"

#include "catalogue/item_path_ids.h"
#include "catalogue/item_published.h"
#include "core/i18n/translate.h"
#include "core/view/error_reply.h"
#include "core/web/json_reply.h"
#include "db/database.h"
#include "services/comments/comment_post.h"

namespace vt::catalogue {

using namespace vt::db;
using namespace vt::services;
using namespace vt::core;

namespace {

void postItemComment(http::Request& req, http::Response& res, const MemberContext& ctx, int64_t itemID) {
  if (itemID <= 0) return jsonMsg(res, 400, false, T("error_invalid_request"));
  // Read before the item check, so a rejected post is answered with 400 without that check being
  // made.
  auto comment = readCommentPost(req.body, ctx.user().ID);
  if (!comment) return jsonMsg(res, 400, false, T(comment.error().message));
  Database& db = ctx.db();
  // A false return means the reply has already been written, so nothing more may be sent.
  if (!requirePublishedItemJSON(req, res, db, itemID)) return;
  auto stored = storePostedComment(db, stores::CommentTarget::Item, itemID, *comment);
  if (!stored) return respondError(req, res, stored.error());
  jsonPayload(res, true, postedCommentReply(*stored));
}

}  // namespace

void HandleAPISoftItemCommentPost(http::Request& req, http::Response& res, const MemberContext& ctx) {
  postItemComment(req, res, ctx, itemIDFromRefPath(req, ctx));
}

void HandleAPIItemCommentPost(http::Request& req, http::Response& res, const MemberContext& ctx) {
  postItemComment(req, res, ctx, itemIDFromNumericPath(req));
}

}  // namespace vt::catalogue
