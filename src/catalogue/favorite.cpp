#include "catalogue/favorite.h"

#include <ctime>
#include <string>

#include <boost/json.hpp>

#include "catalogue/item_published.h"
#include "catalogue/row_column.h"
#include "core/brand/text_util.h"
#include "core/chrome/json_fields.h"
#include "db/convert.h"
#include "db/database.h"
#include "core/i18n/translate.h"
#include "core/refs/public_ref.h"
#include "core/session/session_user.h"
#include "core/web/json_reply.h"
#include "platform/base/utf8.h"

namespace vt {

namespace {

struct FavoriteRequest {
  int64_t itemID = 0;
  std::string itemRef;
  std::string action;
};

Result<FavoriteRequest> decodeFavoriteRequest(std::string_view body) {
  auto obj = json_fields::parseObject(body);
  if (!obj) return std::unexpected(obj.error());
  FavoriteRequest out;
  if (auto st = json_fields::readInt(*obj, "item_id", out.itemID); !st) return std::unexpected(st.error());
  if (auto st = json_fields::readString(*obj, "item_ref", out.itemRef); !st) return std::unexpected(st.error());
  if (auto st = json_fields::readString(*obj, "action", out.action); !st) return std::unexpected(st.error());
  return out;
}

// The item id of the request; 0 when the reference does not decode or the id is not positive.
int64_t requestedItemID(const FavoriteRequest& body) {
  std::string_view ref = utf8::trimSpace(body.itemRef);
  if (ref.empty()) return body.itemID > 0 ? body.itemID : 0;
  auto id = DecodePublicItemRef(ref);
  return id && *id > 0 ? *id : 0;
}

bool isFavorite(SqlRunner* db, int64_t userID, int64_t itemID) {
  auto row = db->GetRowPrepared("SELECT 1 AS o FROM vt_item_favorites WHERE user_id = ? AND item_id = ?", {userID, itemID});
  return row && *row;
}

void removeFavorite(SqlRunner* db, int64_t userID, int64_t itemID) {
  (void)db->DeletePrepared("DELETE FROM vt_item_favorites WHERE user_id = ? AND item_id = ?", {userID, itemID});
}

void addFavorite(SqlRunner* db, int64_t userID, int64_t itemID) {
  (void)db->InsertPrepared("INSERT INTO vt_item_favorites (user_id, item_id, created_at) VALUES (?, ?, ?)",
                           {userID, itemID, static_cast<int64_t>(std::time(nullptr))});
}

}  // namespace

void HandleAPIItemFavorite(http::Request& req, http::Response& res) {
  if (req.method != "POST") return res.error(405, "method");
  auto user = GetSessionUser(req);
  if (!user) return jsonMsg(res, 401, false, T("please_login"));
  if (req.body.size() > kFavoriteBodyMaxBytes) return jsonMsg(res, 400, false, T("error_invalid_request"));
  auto body = decodeFavoriteRequest(req.body);
  if (!body) return jsonMsg(res, 400, false, T("error_invalid_request"));
  const int64_t itemID = requestedItemID(*body);
  if (itemID <= 0) return jsonMsg(res, 400, false, T("error_invalid_request"));
  auto db = GetDB();
  if (!db) return jsonMsg(res, 500, false, "db");

  std::string action = lowerAscii(utf8::trimSpace(body->action));
  if (action.empty()) action = "toggle";
  if (action == "remove") {
    removeFavorite(db.get(), user->ID, itemID);
  } else {
    if (!requirePublishedItemJSON(res, *db, itemID)) return;
    const bool exists = isFavorite(db.get(), user->ID, itemID);
    if (action == "add") {
      if (!exists) addFavorite(db.get(), user->ID, itemID);
    } else if (action == "toggle") {
      exists ? removeFavorite(db.get(), user->ID, itemID) : addFavorite(db.get(), user->ID, itemID);
    } else {
      return jsonMsg(res, 400, false, T("error_invalid_request"));
    }
  }
  jsonPayload(res, true, Map{{"favorited", isFavorite(db.get(), user->ID, itemID)}, {"item_id", itemID}});
}

}  // namespace vt
