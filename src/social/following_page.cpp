#include "db/database.h"
#include "core/i18n/translate.h"
#include "core/masks/masks.h"
#include "core/session/request_context.h"
#include "core/view/list_pager.h"
#include "core/view/page_data.h"
#include "core/view/render.h"
#include "platform/base/utf8.h"
#include "social/follows.h"
#include "social/list_page.h"
#include "social/social_shared.h"
#include "stores/users/user_follows.h"

namespace vt::social {

namespace {

Value followingRow(const stores::FollowedMember& followed) {
  return Map{
      {"FolloweeID", followed.followeeID},
      {"Name", memberDisplayName(Value(followed.username), Value(followed.nickname))},
      {"NameMasked", MaskLoginDisplay(utf8::trimmedCopy(followed.username))},
      {"StartedAt", followed.followedAt},
      {"MessageURL", "/user/messages?with=" + std::to_string(followed.followeeID)},
  };
}

}  // namespace

void HandleUserFollowing(http::Request& req, http::Response& res) {
  const RequestContext* ctx = requireRequestContext(req, res);
  if (!ctx) return;
  const std::optional<SessionUser>& user = ctx->user();
  if (!user) return res.redirect(req, "/login?redirect=/user/following", 302);
  if (req.method != "GET" && req.method != "HEAD") return res.error(405, "method");
  const int64_t userID = user->ID;
  std::optional<Map> data = socialListPage(
      req, res, ctx->db().get(),
      {.path = "/user/following",
       .count = [userID](SqlRunner& db) { return stores::countFollowed(db, userID); },
       .readPage = [userID](SqlRunner& db, int64_t page) -> Result<List> {
         auto followed = stores::listFollowed(db, userID, kUserCenterPageSize, socialListOffset(page));
         if (!followed) return std::unexpected(followed.error());
         List rows;
         for (const stores::FollowedMember& one : *followed) rows.push_back(followingRow(one));
         return rows;
       },
       .tablesMissingKey = "follow_err_tables",
       .logTag = "[user following]"});
  if (!data) return;
  data->insert_or_assign("ActiveNav", "following");
  renderHTML(res, "user/following.html", baseTemplateData(req, T("user_menu_following"), "user", std::move(*data)));
}

}  // namespace vt::social
