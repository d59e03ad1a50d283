/*
 * Shows a member their favourite items a page at a time and removes a posted batch of them. The
 * list counts first, opens the page from that count and then reads its rows; the removal reads ids
 * from a JSON body, passes them through postedIDs with the batch limit and answers with the number
 * removed. Both take the user id from the member context, so a request can name items but not
 * whose favourites are meant.
 */
#include "usercenter/user_favorites.h"

#include "core/chrome/json_fields.h"
#include "core/i18n/translate.h"
#include "core/view/error_reply.h"
#include "core/view/list_pager.h"
#include "core/web/json_reply.h"
#include "core/web/posted_ids.h"
#include "db/database.h"
#include "platform/base/log.h"
#include "services/records/item_values.h"
#include "stores/votes/favorite_lists.h"
#include "stores/votes/favorite_rows.h"
#include "usercenter/user_pages.h"

namespace vt::usercenter {

using namespace vt::db;
using namespace vt::core;

namespace {

constexpr std::string_view kFavoritesPath = "/user/favorites";

// The day is added to the item's own heading values, which gives the template one flat map per
// row.
Value favoriteValue(const stores::FavoriteItemEntry& entry) {
  Map out = services::itemHeadingValues(entry.item);
  out.emplace("fav_human", entry.favDay);
  return out;
}

}  // namespace

void HandleUserFavorites(http::Request& req, http::Response& res, const MemberContext& ctx) {
  const SessionUser& user = ctx.user();
  Database& db = ctx.db();
  auto list = openUserListPage(req, res, stores::countFavoriteItems(db, user.ID),
                               [](int64_t last) { return plainPageURL(kFavoritesPath, last); });
  if (!list) return;
  const auto [total, page] = *list;
  UserCenterList<stores::FavoriteItemEntry> favorites{
      .pager = userCenterPagination(kFavoritesPath, {}, page, total, kUserCenterPageSize)};
  // With no favourites the second query is skipped and the page is drawn with empty rows.
  if (total > 0) {
    // The offset counts whole pages before this one, so page 1 skips nothing.
    auto read = stores::listFavoriteItems(db, user.ID, kUserCenterPageSize, (page - 1) * kUserCenterPageSize);
    if (!read) return respondError(req, res, read.error());
    favorites.rows = std::move(*read);
  }
  renderUserCenterPage(req, res, "user/favorites.html", "user_menu_favorites",
                       userListPageData(favorites, "favorites", favoriteValue));
}

void HandleAPIUserFavoritesRemove(http::Request& req, http::Response& res, const MemberContext& ctx) {
  auto body = json_fields::parseObject(req.body);
  std::vector<int64_t> requested;
  // A body that cannot be parsed and a list that cannot be read get the same 400.
  if (!body || !json_fields::readIntList(*body, "item_ids", requested)) {
    return jsonMsg(res, 400, false, T("error_invalid_request"));
  }
  const std::vector<int64_t> ids = postedIDs(requested, kFavoritesRemoveMaxIDs).ids;
  // Nothing left to remove is a success, answered without touching the database, in the same shape
  // as the normal reply.
  if (ids.empty()) return jsonPayload(res, true, Map{{"removed", int64_t{0}}});
  auto removed = stores::deleteFavorites(ctx.db(), stores::FavoriteTarget::Item, ctx.user().ID, ids);
  if (!removed) return respondError(req, res, removed.error());
  jsonPayload(res, true, Map{{"removed", *removed}});
}

}  // namespace vt::usercenter
