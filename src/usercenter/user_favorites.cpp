#include "usercenter/user_favorites.h"

#include <set>

#include "core/chrome/json_fields.h"
#include "db/convert.h"
#include "db/database.h"
#include "core/i18n/translate.h"
#include "core/view/list_pager.h"
#include "core/web/json_reply.h"
#include "platform/base/log.h"
#include "usercenter/user_pages.h"

namespace vt {

namespace {

constexpr std::string_view kPath = "/user/favorites";
constexpr size_t kRemoveBodyMaxBytes = 65536;

List loadRows(SqlRunner& db, int64_t userID, int64_t page) {
  auto rows = db.GetAllPrepared(
      "SELECT i.id, i.item_type, i.title, i.version, i.status, f.created_at AS fav_at, "
      "DATE_FORMAT(FROM_UNIXTIME(f.created_at), '%Y-%m-%d') AS fav_human FROM vt_item_favorites f "
      "INNER JOIN vt_items i ON i.id = f.item_id WHERE f.user_id = ? ORDER BY f.created_at DESC LIMIT ? OFFSET ?",
      {userID, kUserCenterPageSize, (page - 1) * kUserCenterPageSize});
  if (!rows) {
    logf("[favorites] %s", rows.error().message.c_str());
    return {};
  }
  return List(rows->begin(), rows->end());
}

}  // namespace

std::vector<int64_t> favoritesRemoveIDs(const std::vector<int64_t>& requested) {
  std::vector<int64_t> ids;
  std::set<int64_t> seen;
  for (int64_t id : requested) {
    if (ids.size() >= kFavoritesRemoveMaxIDs) break;
    if (id >= 1 && seen.insert(id).second) ids.push_back(id);
  }
  return ids;
}

void HandleUserFavorites(http::Request& req, http::Response& res) {
  std::optional<SessionUser> user = userOrLoginRedirect(req, res, "/login?redirect=/user/favorites");
  if (!user) return;
  if (req.method != "GET") return res.error(405, "method");
  std::shared_ptr<Database> db = GetDB();
  auto list = openUserListPage(
      req, res, db.get(),
      "SELECT COUNT(*) AS c FROM vt_item_favorites f INNER JOIN vt_items i ON i.id = f.item_id WHERE f.user_id = ?",
      {user->ID}, [](int64_t last) { return plainPageURL(kPath, last); });
  if (!list) return;
  const auto [total, page] = *list;
  Map data{
      {"Rows", db && total > 0 ? loadRows(*db, user->ID, page) : List{}},
      {"ActiveNav", "favorites"},
      {"PageSize", kUserCenterPageSize},
  };
  putUserCenterPager(data, page, total, userCenterPagination(kPath, {}, page, total, kUserCenterPageSize));
  renderUserCenterPage(res, req, "user/favorites.html", "user_menu_favorites", std::move(data));
}

void HandleAPIUserFavoritesRemove(http::Request& req, http::Response& res) {
  if (req.method != "POST") return res.error(405, "method");
  std::optional<SessionUser> user = GetSessionUser(req);
  if (!user) return jsonMsg(res, 401, false, T("please_login"));
  if (req.body.size() > kRemoveBodyMaxBytes) return jsonMsg(res, 400, false, T("error_invalid_request"));
  auto body = json_fields::parseObject(req.body);
  std::vector<int64_t> requested;
  if (!body || !json_fields::readIntList(*body, "item_ids", requested)) {
    return jsonMsg(res, 400, false, T("error_invalid_request"));
  }
  const std::vector<int64_t> ids = favoritesRemoveIDs(requested);
  if (ids.empty()) return jsonPayload(res, true, Map{{"removed", int64_t{0}}});
  std::shared_ptr<Database> db = GetDB();
  if (!db) return jsonMsg(res, 500, false, "db");
  SqlArgs args{user->ID};
  std::string placeholders;
  for (int64_t id : ids) {
    placeholders += placeholders.empty() ? "?" : ",?";
    args.emplace_back(id);
  }
  auto removed =
      db->DeletePrepared("DELETE FROM vt_item_favorites WHERE user_id = ? AND item_id IN (" + placeholders + ")", args);
  if (!removed) {
    logf("[favorites batch remove] %s", removed.error().message.c_str());
    return jsonMsg(res, 500, false, "db");
  }
  jsonPayload(res, true, Map{{"removed", *removed}});
}

}  // namespace vt
