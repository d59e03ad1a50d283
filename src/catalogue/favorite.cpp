/*
 * Adds, toggles or removes a member's favourite on an item from a JSON body and replies with the
 * resulting state. The body is decoded first, then the item id is resolved from it, then the
 * action word is read. A failure at one of these steps ends the request with a reply, so
 * applyFavorite gets a positive id and an action that holds a value.
 */
#include "catalogue/favorite.h"

#include <boost/json.hpp>
#include <optional>
#include <string>

#include "catalogue/item_published.h"
#include "core/brand/text_util.h"
#include "core/chrome/json_fields.h"
#include "core/i18n/translate.h"
#include "core/refs/public_ref.h"
#include "core/session/session_user.h"
#include "core/view/error_reply.h"
#include "core/web/json_reply.h"
#include "db/convert.h"
#include "db/database.h"
#include "platform/base/utf8.h"
#include "services/votes/favorite_toggle.h"

namespace vt::catalogue {

using namespace vt::db;
using namespace vt::services;
using namespace vt::core;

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
int64_t requestedItemID(const FavoriteRequest& body, std::string_view refSecret) {
  // A reference that is not blank wins over item_id. With both sent and the reference undecodable
  // the result is 0, not the plain id, so the handler answers 400.
  std::string_view ref = utf8::trimSpace(body.itemRef);
  if (ref.empty()) return body.itemID > 0 ? body.itemID : 0;
  auto id = decodePublicRef(RefKind::Item, ref, refSecret);
  return id && *id > 0 ? *id : 0;
}

// Blank text means toggle, and case and outer spaces do not matter: " ADD " gives Add. Other words
// give no value, which the caller must test before dereferencing.
std::optional<FavoriteAction> favoriteAction(std::string_view text) {
  std::string action = lowerAscii(utf8::trimSpace(text));
  if (action.empty() || action == "toggle") return FavoriteAction::Toggle;
  if (action == "add") return FavoriteAction::Add;
  if (action == "remove") return FavoriteAction::Remove;
  return std::nullopt;
}

}  // namespace

void HandleAPIItemFavorite(http::Request& req, http::Response& res, const MemberContext& ctx) {
  auto body = decodeFavoriteRequest(req.body);
  if (!body) return jsonMsg(res, 400, false, T("error_invalid_request"));
  const int64_t itemID = requestedItemID(*body, ctx.refSecret());
  if (itemID <= 0) return jsonMsg(res, 400, false, T("error_invalid_request"));
  Database& db = ctx.db();

  const std::optional<FavoriteAction> action = favoriteAction(body->action);
  // Removing skips the publication check, so a favourite can still be dropped once its item is no
  // longer published. An unknown action also differs from Remove, so it passes through the check
  // first and gets its 400 afterwards.
  if (action != FavoriteAction::Remove) {
    if (!requirePublishedItemJSON(req, res, db, itemID)) return;
    if (!action) return jsonMsg(res, 400, false, T("error_invalid_request"));
  }
  auto favorited = applyFavorite(db, FavoriteTarget::Item, ctx.user().ID, itemID, *action);
  if (!favorited) return respondError(req, res, favorited.error());
  jsonPayload(res, true, Map{{"favorited", *favorited}, {"item_id", itemID}});
}

}  // namespace vt::catalogue
