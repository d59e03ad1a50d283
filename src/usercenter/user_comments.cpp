/*
 * Lists a member's own item comments and deletes one of them on request. The list is counted
 * first, the count settles which page is opened, and only then are that page's rows read. The
 * delete checks the owner and removes votes and comment in one transaction; the reply is chosen
 * after it has ended, from its status and a flag set inside it. The user id comes from the member
 * context in both cases, not from the request.
 */
#include "usercenter/user_comments.h"

#include "core/chrome/json_fields.h"
#include "core/i18n/translate.h"
#include "core/view/error_reply.h"
#include "core/view/list_pager.h"
#include "core/web/json_reply.h"
#include "db/database.h"
#include "db/transaction.h"
#include "platform/base/utf8.h"
#include "stores/comments/comment_lists.h"
#include "stores/votes/vote_rows.h"
#include "usercenter/user_pages.h"

namespace vt::usercenter {

using namespace vt::db;
using namespace vt::core;

namespace {

constexpr std::string_view kCommentsPath = "/user/comments";
constexpr int kPreviewRunes = 160;

Value commentRowValue(const stores::UserCommentEntry& c) {
  // Trimmed before the preview is cut, so that leading blanks do not use up its length.
  const std::string content(utf8::trimmedCopy(c.content));
  return Map{
      {"id", c.id},
      {"content", content},
      {"content_prev", utf8::truncateRunesIntro(content, kPreviewRunes)},
      {"c_status", static_cast<int64_t>(c.status)},
      {"created_at", c.createdAt},
      {"created_human", utf8::trimmedCopy(c.createdHuman)},
      {"item_id", c.itemID},
      {"item_title", utf8::trimmedCopy(c.itemTitle)},
      {"item_status", c.itemStatus},
  };
}

}  // namespace

void HandleUserComments(http::Request& req, http::Response& res, const MemberContext& ctx) {
  const SessionUser& user = ctx.user();
  Database& db = ctx.db();
  auto list = openUserListPage(req, res, stores::countUserItemComments(db, user.ID),
                               [](int64_t last) { return plainPageURL(kCommentsPath, last); });
  // Without a page nothing more is written here; openUserListPage was given the response for that
  // case.
  if (!list) return;
  const auto [total, page] = *list;
  UserCenterList<stores::UserCommentEntry> comments{
      .pager = userCenterPagination(kCommentsPath, {}, page, total, kUserCenterPageSize)};
  if (total > 0) {
    // Pages count from 1: with 20 rows to a page, page 3 would skip (3 - 1) * 20 = 40 rows.
    auto read = stores::listUserItemComments(db, user.ID, kUserCenterPageSize, (page - 1) * kUserCenterPageSize);
    if (!read) return respondError(req, res, read.error());
    comments.rows = std::move(*read);
  }
  renderUserCenterPage(req, res, "user/comments.html", "user_menu_my_comments",
                       userListPageData(comments, "comments", commentRowValue));
}

void HandleAPIUserCommentDelete(http::Request& req, http::Response& res, const MemberContext& ctx) {
  const int64_t userID = ctx.user().ID;
  auto body = json_fields::parseObject(req.body);
  int64_t commentID = 0;
  // commentID starts at 0, and ids of 0 or below are refused before a transaction is opened.
  if (!body || !json_fields::readInt(*body, "comment_id", commentID) || commentID <= 0) {
    return jsonMsg(res, 400, false, T("error_invalid_request"));
  }
  // The comment and its votes go together or not at all.
  bool missing = false;
  Status done = withTransaction(ctx.db(), [&](Transaction& tx) -> Status {
    auto owned = stores::userOwnsItemComment(tx, userID, commentID);
    if (!owned) return std::unexpected(owned.error());
    // Not an error: the empty Status ends the transaction normally with nothing changed, and the
    // flag carries the 404 out of the lambda.
    if (!*owned) {
      missing = true;
      return {};
    }
    // This delete goes by the comment id alone, so it must stay behind the owner check above.
    if (Status st = stores::deleteAllVotesOn(tx, stores::VoteTarget::ItemComment, commentID); !st) return st;
    auto deleted = stores::deleteUserItemComment(tx, userID, commentID);
    if (!deleted) return std::unexpected(deleted.error());
    // Zero rows means the comment was gone by the time of the delete, which is answered like one
    // never found.
    missing = *deleted == 0;
    return {};
  });
  // Looked at before `missing`, because the flag may be set and the transaction still fail.
  if (!done) {
    Error failed = done.error();
    // The tables' tip, as the page has always shown it.
    if (isSchemaMissing(failed)) failed.shownKey = "feature_db_missing_hint";
    return respondError(req, res, failed);
  }
  if (missing) return jsonMsg(res, 404, false, T("user_comments_not_found"));
  jsonPayload(res, true, Map{{"ok", true}});
}

}  // namespace vt::usercenter
