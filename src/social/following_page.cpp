/*
 * Shows the members the signed-in member follows, one page at a time. The handler hands
 * socialListPage a way to count and a way to read one page, and gets back the rows, a failure
 * text, or nothing after a redirect. A row goes from store record to FollowingRowView to the map
 * given to the template.
 */
#include "core/i18n/translate.h"
#include "core/view/page_data.h"
#include "core/view/render.h"
#include "db/database.h"
#include "social/follows.h"
#include "social/list_page.h"
#include "social/social_shared.h"
#include "stores/users/user_follows.h"

namespace vt::social {

using namespace vt::db;
using namespace vt::core;

namespace {

struct FollowingRowView {
  int64_t followeeID = 0;
  MemberName name;
  int64_t startedAt = 0;
};

// The keys are the names the template receives, so renaming one here means renaming it there.
Value followingRowValue(const FollowingRowView& row) {
  return Map{
      {"FolloweeID", row.followeeID},
      {"Name", row.name.name},
      {"NameMasked", row.name.masked},
      {"StartedAt", row.startedAt},
      {"MessageURL", "/user/messages?with=" + std::to_string(row.followeeID)},
  };
}

Result<std::vector<FollowingRowView>> followingPage(SqlRunner& db, int64_t userID, int64_t page) {
  // The limit must be the page size socialListPager counts with; with different sizes, pages would
  // repeat or skip members.
  auto followed = stores::listFollowed(db, userID, kUserCenterPageSize, socialListOffset(page));
  if (!followed) return std::unexpected(followed.error());
  std::vector<FollowingRowView> rows;
  for (const stores::FollowedMember& one : *followed) {
    rows.push_back(
        {.followeeID = one.followeeID, .name = memberName(one.username, one.nickname), .startedAt = one.followedAt});
  }
  return rows;
}

}  // namespace

void HandleUserFollowing(http::Request& req, http::Response& res, const MemberContext& ctx) {
  const int64_t userID = ctx.user().ID;
  // Both callbacks capture the same member id, so the total and the rows describe one list.
  auto followed = socialListPage<FollowingRowView>(
      req, res, ctx.db(),
      {.path = "/user/following",
       .count = [userID](SqlRunner& db) { return stores::countFollowed(db, userID); },
       .readPage = [userID](SqlRunner& db, int64_t page) { return followingPage(db, userID, page); },
       .tablesMissingKey = "follow_err_tables",
       .logTag = "[user following]"});
  // The redirect is already in res, so nothing more may be rendered.
  if (!followed) return;
  Map data = socialListData(*followed, followingRowValue);
  data.insert_or_assign("ActiveNav", "following");
  renderHTML(req, res, "user/following.html", baseTemplateData(req, T("user_menu_following"), "user", std::move(data)));
}

}  // namespace vt::social
