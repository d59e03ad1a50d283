/*
 * Deletes an author's article after a chain of checks, each of which answers the request and ends
 * the handler when it fails. The status read beforehand chooses between 404 and 400, while the row
 * count of the delete decides whether anything really happened. Success is answered as JSON to
 * scripts and as a redirect to the article list for browsers.
 */
#include "articleeditor/article_delete.h"

#include <ctime>

#include "articleeditor/article_access.h"
#include "core/i18n/translate.h"
#include "core/route/route_context.h"
#include "core/view/error_reply.h"
#include "core/web/json_reply.h"
#include "core/web/request_helpers.h"
#include "db/convert.h"
#include "db/database.h"
#include "platform/base/utf8.h"
#include "services/records/article_records.h"
#include "stores/articles/article_reads.h"
#include "stores/articles/article_writes.h"

namespace vt::articleeditor {

using namespace vt::db;
using namespace vt::services;
using namespace vt::core;

void HandleUserArticleDelete(http::Request& req, http::Response& res, const MemberContext& ctx) {
  const SessionUser& user = ctx.user();
  Database& db = ctx.db();
  const int64_t articleID = parseInt64Clamped(utf8::trimmedCopy(req.form().get("id")));
  // Refused before the group's right or the article is looked up, so an unusable id costs no
  // query.
  if (articleID < 1) return jsonMsg(res, 400, false, T("error_invalid_request"));
  if (!admitArticleRight(req, res, ctx, kPermArticleDeleteOwn)) return;
  auto status = stores::readAuthorArticleStatus(db, articleID, user.ID);
  if (!status) return respondError(req, res, status.error());
  if (!*status) return jsonMsg(res, 404, false, T("error_invalid_request"));
  if (!articleDeletableByAuthor(**status)) return jsonMsg(res, 400, false, T("error_invalid_request"));
  // A failed delete is reported, never answered as done; the store deletes only a draft or pending
  // article, so one reviewed in between is refused like any other status.
  auto deleted = stores::deleteAuthorArticle(db, articleID, user.ID, static_cast<int64_t>(std::time(nullptr)));
  if (!deleted) return respondError(req, res, deleted.error());
  // No row was deleted although the status read above allowed it: the article changed between the
  // two statements.
  if (*deleted == 0) return jsonMsg(res, 400, false, T("error_invalid_request"));
  // Only success has two forms; the refusals written with jsonMsg above are JSON for browsers too.
  if (adminIsAjax(req) || req.header("Accept").find("application/json") != std::string::npos) {
    return jsonMsg(res, 200, true, T("article_deleted_ok"));
  }
  res.redirect(req, "/user/articles", 302);
}

}  // namespace vt::articleeditor
