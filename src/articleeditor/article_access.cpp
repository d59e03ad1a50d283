/*
 * Looks up whether the member's group holds a right and writes the refusal itself, so a caller
 * that gets false must return without answering again. A failed lookup refuses as well, but with
 * the error's own reply instead of the 403.
 */
#include "articleeditor/article_access.h"

#include "core/i18n/translate.h"
#include "core/view/error_reply.h"
#include "core/web/json_reply.h"
#include "services/permissions/group_permissions.h"

namespace vt::articleeditor {

using namespace vt::core;

bool admitArticleRight(const http::Request& req, http::Response& res, const MemberContext& ctx,
                       std::string_view right) {
  auto holds = services::groupHoldsRight(ctx.db(), ctx.user().GroupID, right);
  if (!holds) {
    respondError(req, res, holds.error());
    return false;
  }
  if (!*holds) jsonMsg(res, 403, false, T("error_invalid_request"));
  return *holds;
}

}  // namespace vt::articleeditor
