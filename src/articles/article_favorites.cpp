/*
 * Changes a member's favourite articles, one by one or as a batch. Both handlers first decode the
 * JSON body strictly, and a body that does not decode gets the same 400 reply. The single route
 * then settles which article is meant and toggles or removes the favourite; the batch route cuts
 * the list down to usable ids and deletes them together. The member is taken from the session
 * context, not from the body.
 */
#include "articles/article_favorites.h"

#include <boost/json.hpp>
#include <string>
#include <vector>

#include "articles/article_interactions.h"
#include "core/chrome/json_fields.h"
#include "core/i18n/translate.h"
#include "core/refs/public_ref.h"
#include "core/route/route_context.h"
#include "core/view/error_reply.h"
#include "core/web/json_reply.h"
#include "core/web/posted_ids.h"
#include "db/convert.h"
#include "db/database.h"
#include "platform/base/ascii.h"
#include "platform/base/utf8.h"
#include "services/item_files/row_field.h"
#include "services/records/article_records.h"
#include "services/votes/favorite_toggle.h"

namespace vt::articles {

using namespace vt::db;
using namespace vt::services;
using namespace vt::core;

namespace {

struct FavoriteRequest {
  int64_t articleID = 0;
  std::string articleRef;
  std::string action;
};

Result<FavoriteRequest> decodeFavoriteRequest(std::string_view body) {
  auto obj = json_fields::parseObject(body);
  if (!obj) return std::unexpected(obj.error());
  FavoriteRequest out;
  if (auto st = json_fields::readInt(*obj, "article_id", out.articleID); !st) return std::unexpected(st.error());
  if (auto st = json_fields::readString(*obj, "article_ref", out.articleRef); !st) return std::unexpected(st.error());
  if (auto st = json_fields::readString(*obj, "action", out.action); !st) return std::unexpected(st.error());
  return out;
}

// The reference decides when it is given; 0 when it does not decode or the id is not positive.
int64_t requestedArticleID(const FavoriteRequest& body, std::string_view refSecret) {
  std::string_view ref = utf8::trimSpace(body.articleRef);
  // article_id counts only when no reference was sent. With a reference that does not decode and
  // article_id 7, the result is 0 and not 7, so a bad reference cannot fall back to another
  // article.
  if (ref.empty()) return body.articleID > 0 ? body.articleID : 0;
  auto id = decodePublicRef(RefKind::Article, ref, refSecret);
  return id && *id > 0 ? *id : 0;
}

// The ids of {"article_ids": [...]}; an error for anything else, or for an empty list.
Result<std::vector<int64_t>> decodeRemovalIDs(std::string_view body) {
  auto obj = json_fields::parseObject(body);
  if (!obj) return std::unexpected(obj.error());
  const boost::json::value* list = json_fields::member(*obj, "article_ids");
  if (!list || !list->is_array() || list->as_array().empty()) return fail("article_ids");
  std::vector<int64_t> ids;
  for (const boost::json::value& v : list->as_array()) {
    // Numbers beyond the int64 range are held as unsigned and turn negative in the cast:
    // 9223372036854775808 becomes -9223372036854775808. Fractions and strings refuse the whole
    // list.
    if (!v.is_int64() && !v.is_uint64()) return fail("article_ids");
    ids.push_back(v.is_int64() ? v.as_int64() : static_cast<int64_t>(v.as_uint64()));
  }
  return ids;
}

void invalidRequest(http::Response& res) { jsonMsg(res, 400, false, T("error_invalid_request")); }

}  // namespace

void HandleAPIArticleFavorite(http::Request& req, http::Response& res, const MemberContext& ctx) {
  auto body = decodeFavoriteRequest(req.body);
  if (!body) return invalidRequest(res);
  const int64_t articleID = requestedArticleID(*body, ctx.refSecret());
  if (articleID <= 0) return invalidRequest(res);
  Database& db = ctx.db();

  // Every action but "remove" toggles.
  const bool remove = lowerAscii(utf8::trimSpace(body->action)) == "remove";
  // Only a toggle needs a published article. A removal skips the check, so a member can still drop
  // a favourite whose article is no longer published.
  if (!remove && !requirePublishedArticleJSON(req, res, db, articleID)) return;
  auto favorited = applyFavorite(db, FavoriteTarget::Article, ctx.user().ID, articleID,
                                 remove ? FavoriteAction::Remove : FavoriteAction::Toggle);
  if (!favorited) return respondError(req, res, favorited.error());
  jsonPayload(res, true, Map{{"favorited", *favorited}, {"article_id", articleID}});
}

void HandleAPIUserArticleFavoritesRemove(http::Request& req, http::Response& res, const MemberContext& ctx) {
  auto ids = decodeRemovalIDs(req.body);
  if (!ids) return invalidRequest(res);
  const std::vector<int64_t> positive = postedIDs(*ids, kArticleFavoritesRemoveMaxIDs).ids;
  // A list that was well formed but leaves no id to delete is a success with a count of 0, without
  // a database call; an empty list was already refused as invalid.
  if (positive.empty()) return jsonPayload(res, true, Map{{"removed", int64_t{0}}});
  // One statement, so the count is what was really removed and a failure leaves every row.
  auto removed = stores::deleteFavorites(ctx.db(), FavoriteTarget::Article, ctx.user().ID, positive);
  if (!removed) return respondError(req, res, removed.error());
  jsonPayload(res, true, Map{{"removed", *removed}});
}

}  // namespace vt::articles
