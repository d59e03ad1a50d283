#include "articleeditor/article_access.h"

#include "db/database.h"
#include "core/i18n/translate.h"
#include "core/web/json_reply.h"
#include "services/permissions/group_permissions.h"

namespace vt::articleeditor {

using namespace vt::db;
using namespace vt::services;
using namespace vt::core;

std::optional<SessionUser> requireArticleSubmitUser(const RequestContext& context, http::Response& res) {
  const std::optional<SessionUser>& user = context.user();
  if (!user) {
    jsonMsg(res, 401, false, T("please_login"));
    return std::nullopt;
  }
  Database* db = context.db().get();
  if (!db) {
    jsonMsg(res, 500, false, "db");
    return std::nullopt;
  }
  if (!GroupHasPermission(db, user->GroupID, kPermArticleSubmit)) {
    jsonMsg(res, 403, false, T("error_invalid_request"));
    return std::nullopt;
  }
  return user;
}

}  // namespace vt::articleeditor
