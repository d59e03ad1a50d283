#include "articleeditor/article_delete.h"

#include <ctime>

#include "articleeditor/article_access.h"
#include "db/convert.h"
#include "db/database.h"
#include "core/i18n/translate.h"
#include "core/session/request_context.h"
#include "core/web/json_reply.h"
#include "platform/base/log.h"
#include "platform/base/utf8.h"
#include "core/web/request_helpers.h"
#include "services/permissions/group_permissions.h"
#include "services/records/article_records.h"
#include "stores/articles/article_reads.h"
#include "stores/articles/article_writes.h"

namespace vt::articleeditor {

using namespace vt::db;
using namespace vt::services;
using namespace vt::core;

void HandleUserArticleDelete(http::Request& req, http::Response& res) {
  if (req.method != "POST") return res.error(405, "method");
  const RequestContext* context = requireRequestContext(req, res);
  if (!context) return;
  const std::optional<SessionUser>& user = context->user();
  if (!user) return jsonMsg(res, 401, false, T("please_login"));
  const int64_t articleID = parseInt64Clamped(utf8::trimmedCopy(req.form().get("id")));
  if (articleID < 1) return jsonMsg(res, 400, false, T("error_invalid_request"));
  Database* db = context->db().get();
  if (!db) return jsonMsg(res, 500, false, "db");
  if (!GroupHasPermission(db, user->GroupID, kPermArticleDeleteOwn)) {
    return jsonMsg(res, 403, false, T("error_invalid_request"));
  }
  auto status = stores::readAuthorArticleStatus(*db, articleID, user->ID);
  if (!status) {
    logf("[article delete] id=%lld read: %s", static_cast<long long>(articleID), status.error().message.c_str());
    return jsonMsg(res, 500, false, "db");
  }
  if (!*status) return jsonMsg(res, 404, false, T("error_invalid_request"));
  if (!articleDeletableByAuthor(**status)) return jsonMsg(res, 400, false, T("error_invalid_request"));
  // A failed delete is reported, never answered as done; the store deletes only a draft or pending
  // article, so one reviewed in between is refused like any other status.
  auto deleted = stores::deleteAuthorArticle(*db, articleID, user->ID, static_cast<int64_t>(std::time(nullptr)));
  if (!deleted) {
    logf("[article delete] id=%lld: %s", static_cast<long long>(articleID), deleted.error().message.c_str());
    return jsonMsg(res, 500, false, T("article_delete_failed"));
  }
  if (*deleted == 0) return jsonMsg(res, 400, false, T("error_invalid_request"));
  if (adminIsAjax(req) || req.header("Accept").find("application/json") != std::string::npos) {
    return jsonMsg(res, 200, true, T("article_deleted_ok"));
  }
  res.redirect(req, "/user/articles", 302);
}

}  // namespace vt::articleeditor
