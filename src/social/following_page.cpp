#include "db/convert.h"
#include "db/database.h"
#include "core/i18n/translate.h"
#include "core/masks/masks.h"
#include "core/session/session_user.h"
#include "core/view/list_pager.h"
#include "core/view/page_data.h"
#include "core/view/render.h"
#include "platform/base/utf8.h"
#include "services/item_files/row_field.h"
#include "social/follows.h"
#include "social/list_page.h"
#include "social/social_store.h"

namespace vt {

namespace {

Value followingRow(const Row& row) {
  const int64_t followeeID = toInt64(rowField(row, "followee_id"));
  const std::string username = utf8::trimmedCopy(toString(rowField(row, "username")));
  return Map{
      {"FolloweeID", followeeID},
      {"Name", memberDisplayName(rowField(row, "username"), rowField(row, "nickname"))},
      {"NameMasked", MaskLoginDisplay(username)},
      {"StartedAt", toInt64(rowField(row, "created_at"))},
      {"MessageURL", "/user/messages?with=" + std::to_string(followeeID)},
  };
}

}  // namespace

void HandleUserFollowing(http::Request& req, http::Response& res) {
  auto user = GetSessionUser(req);
  if (!user) return res.redirect(req, "/login?redirect=/user/following", 302);
  if (req.method != "GET" && req.method != "HEAD") return res.error(405, "method");
  const int64_t userID = user->ID;
  std::optional<Map> data = socialListPage(
      req, res,
      {.path = "/user/following",
       .countSQL = "SELECT COUNT(*) AS c FROM vt_user_follows f WHERE f.follower_id = ?",
       .countArgs = {userID},
       .readPage =
           [userID](SqlRunner& db, int64_t page) {
             return db.GetAllPrepared(
                 "SELECT f.followee_id, f.created_at, u.username, u.nickname FROM vt_user_follows f "
                 "JOIN vt_users u ON u.id = f.followee_id WHERE f.follower_id = ? "
                 "ORDER BY f.created_at DESC, f.followee_id DESC LIMIT ? OFFSET ?",
                 {userID, kUserCenterPageSize, socialListOffset(page)});
           },
       .view = followingRow,
       .tablesMissingKey = "follow_err_tables",
       .logTag = "[user following]"});
  if (!data) return;
  data->insert_or_assign("ActiveNav", "following");
  renderHTML(res, "user/following.html", baseTemplateData(req, T("user_menu_following"), "user", std::move(*data)));
}

}  // namespace vt
