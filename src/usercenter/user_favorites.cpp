#include "usercenter/user_favorites.h"

#include "core/chrome/json_fields.h"
#include "db/database.h"
#include "core/session/request_context.h"
#include "core/i18n/translate.h"
#include "core/view/list_pager.h"
#include "core/web/json_reply.h"
#include "core/web/posted_ids.h"
#include "platform/base/log.h"
#include "services/records/item_values.h"
#include "stores/votes/favorite_lists.h"
#include "stores/votes/favorite_rows.h"
#include "usercenter/user_pages.h"

namespace vt::usercenter {

using namespace vt::db;
using namespace vt::core;

namespace {

constexpr std::string_view kPath = "/user/favorites";
constexpr size_t kRemoveBodyMaxBytes = 65536;

Value favoriteValue(const stores::FavoriteItemEntry& entry) {
  Map out = services::itemHeadingValues(entry.item);
  out.emplace("fav_human", entry.favDay);
  return out;
}

}  // namespace

void HandleUserFavorites(http::Request& req, http::Response& res) {
  const RequestContext* context = signedInContext(req, res, "/login?redirect=/user/favorites");
  if (!context) return;
  const std::optional<SessionUser>& user = context->user();
  if (req.method != "GET") return res.error(405, "method");
  Database* db = context->db().get();
  if (!db) return res.error(500, "db");
  auto list = openUserListPage(req, res, stores::countFavoriteItems(*db, user->ID),
                               [](int64_t last) { return plainPageURL(kPath, last); });
  if (!list) return;
  const auto [total, page] = *list;
  UserCenterList<stores::FavoriteItemEntry> favorites{
      .pager = userCenterPagination(kPath, {}, page, total, kUserCenterPageSize)};
  if (total > 0) {
    auto read = stores::listFavoriteItems(*db, user->ID, kUserCenterPageSize, (page - 1) * kUserCenterPageSize);
    if (!read) {
      logf("[favorites] %s", read.error().message.c_str());
      return res.error(500, "query");
    }
    favorites.rows = std::move(*read);
  }
  renderUserCenterPage(res, req, "user/favorites.html", "user_menu_favorites",
                       userListPageData(favorites, "favorites", favoriteValue));
}

void HandleAPIUserFavoritesRemove(http::Request& req, http::Response& res) {
  if (req.method != "POST") return res.error(405, "method");
  const RequestContext* context = requireRequestContext(req, res);
  if (!context) return;
  const std::optional<SessionUser>& user = context->user();
  if (!user) return jsonMsg(res, 401, false, T("please_login"));
  if (req.body.size() > kRemoveBodyMaxBytes) return jsonMsg(res, 400, false, T("error_invalid_request"));
  auto body = json_fields::parseObject(req.body);
  std::vector<int64_t> requested;
  if (!body || !json_fields::readIntList(*body, "item_ids", requested)) {
    return jsonMsg(res, 400, false, T("error_invalid_request"));
  }
  const std::vector<int64_t> ids = postedIDs(requested, kFavoritesRemoveMaxIDs).ids;
  if (ids.empty()) return jsonPayload(res, true, Map{{"removed", int64_t{0}}});
  Database* db = context->db().get();
  if (!db) return jsonMsg(res, 500, false, "db");
  auto removed = stores::deleteFavorites(*db, stores::FavoriteTarget::Item, user->ID, ids);
  if (!removed) {
    logf("[favorites batch remove] %s", removed.error().message.c_str());
    return jsonMsg(res, 500, false, "db");
  }
  jsonPayload(res, true, Map{{"removed", *removed}});
}

}  // namespace vt::usercenter
