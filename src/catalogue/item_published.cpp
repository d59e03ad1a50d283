#include "catalogue/item_published.h"

#include "core/i18n/translate.h"
#include "core/web/json_reply.h"
#include "platform/base/log.h"
#include "stores/items/item_reads.h"

namespace vt::catalogue {

using namespace vt::db;
using namespace vt::core;

bool requirePublishedItemJSON(http::Response& res, SqlRunner& db, int64_t itemID) {
  auto item = stores::publishedItem(db, itemID);
  if (!item) {
    logf("[item] published item %lld: %s", static_cast<long long>(itemID), item.error().message.c_str());
    jsonMsg(res, 500, false, "db");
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
  if (!viewer || !viewer->isAdmin()) return std::nullopt;
  auto any = stores::itemByID(db, itemID);
  if (!any) return std::unexpected(any.error());
  if (!*any) return std::nullopt;
  return ViewableItem{std::move(**any), true};
}

}  // namespace vt::catalogue
