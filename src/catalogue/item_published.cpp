/*
 * Decides whether an item may be shown, starting from the published read in both functions.
 * requirePublishedItemJSON writes the failure reply itself, so a caller that gets false must not
 * answer again. viewableItem writes nothing and keeps three outcomes apart: an item, nothing to
 * show, and a failed read.
 */
#include "catalogue/item_published.h"

#include "core/i18n/translate.h"
#include "core/view/error_reply.h"
#include "core/web/json_reply.h"
#include "db/kept/request_authorization.h"
#include "stores/items/item_reads.h"

namespace vt::catalogue {

using namespace vt::db;
using namespace vt::core;

bool requirePublishedItemJSON(const http::Request& req, http::Response& res, SqlRunner& db, int64_t itemID) {
  auto item = stores::publishedItem(db, itemID);
  if (!item) {
    respondError(req, res, item.error());
    return false;
  }
  if (!*item) {
    jsonMsg(res, 404, false, T("item_not_found"));
    return false;
  }
  return true;
}

Result<std::optional<ViewableItem>> viewableItem(SqlRunner& db, const std::optional<SessionUser>& viewer,
                                                 int64_t itemID) {
  auto published = stores::publishedItem(db, itemID);
  if (!published) return std::unexpected(published.error());
  if (*published) return ViewableItem{std::move(**published), false};
  // Guests and ordinary members get the same empty result as for an id that does not exist.
  if (!viewer || !viewer->isAdmin()) return std::nullopt;
  // Shown to an administrator alone: only on the rank the database still grants.
  if (Status confirmed = confirmKeptAccess(db); !confirmed) return std::unexpected(confirmed.error());
  auto any = stores::itemByID(db, itemID);
  if (!any) return std::unexpected(any.error());
  if (!*any) return std::nullopt;
  return ViewableItem{std::move(**any), true};
}

}  // namespace vt::catalogue
