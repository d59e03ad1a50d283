/*
 * Deletes an item for its owner after a chain of checks, each with its own reply: the group's
 * right, the posted reference, existence and ownership, then the status. Only when all pass does
 * deleteItemInTransaction run. A failed rights lookup goes to respondError; later database
 * failures go there only when the database is unavailable, and are otherwise logged and sent back
 * to the list with err=del.
 */
#include "usercenter/user_item_delete.h"

#include "core/i18n/translate.h"
#include "core/refs/public_ref.h"
#include "core/view/error_reply.h"
#include "db/database.h"
#include "platform/base/log.h"
#include "platform/base/utf8.h"
#include "services/item_delete/item_delete.h"
#include "stores/groups/group_reads.h"
#include "stores/items/item_reads.h"
#include "stores/items/item_record.h"
#include "usercenter/user_pages.h"

namespace vt::usercenter {

using namespace vt::db;
using namespace vt::services;
using namespace vt::core;

namespace {

constexpr std::string_view kItemList = "/user/items";
constexpr std::string_view kDeleteFailed = "/user/items?err=del";

// Statuses an owner may delete: never published ones (0 is a draft left by older versions).
bool ownerMayDelete(const stores::ItemRecord& item) {
  return stores::code(item.status) == 0 || item.status == stores::ItemStatus::Pending ||
         item.status == stores::ItemStatus::Rejected;
}

void logFailure(const ItemDeleteFailure& failure, int64_t itemID) {
  switch (failure.step) {
    case ItemDeleteStep::Cascade:
      logf("[user item delete] cascade id=%lld: %s", static_cast<long long>(itemID), failure.error.message.c_str());
      break;
    case ItemDeleteStep::Commit:
      logf("[user item delete] commit: %s", failure.error.message.c_str());
      break;
    // Takes the begin step together with any step not named above.
    default:
      logf("[user item delete] begin: %s", failure.error.message.c_str());
  }
}

}  // namespace

void HandleUserItemDelete(http::Request& req, http::Response& res, const MemberContext& ctx) {
  const SessionUser& user = ctx.user();
  Database& db = ctx.db();
  // Asked before the form is read, so a group without the right gets 403 whatever id it posts.
  auto right = stores::groupHasPermission(db, user.GroupID, "item.delete_own");
  if (!right) return respondError(req, res, right.error());
  if (!*right) return res.write(403, "text/plain; charset=utf-8", T("error_invalid_request"));
  const int64_t itemID = parsePathSegment(RefKind::Item, utf8::trimmedCopy(req.form().get("id")), ctx.refSecret()).id;
  // An id below 1 names no item, so no query is made.
  if (itemID < 1) return res.redirect(req, kItemList, 302);
  // A failed statement is the list's "delete failed" message, but for a database busy or out, which
  // the mapper answers (503, try again).
  auto item = stores::itemByID(db, itemID);
  if (!item && isDatabaseUnavailable(item.error())) return respondError(req, res, item.error());
  if (!item) {
    logf("[user item delete] read id=%lld: %s", static_cast<long long>(itemID), item.error().message.c_str());
    return res.redirect(req, kDeleteFailed, 302);
  }
  // The order matters: the owner can be read only once the row is known to exist. Both cases give
  // the same plain redirect, so the reply does not reveal that another member's item exists.
  if (!*item || (*item)->userID != user.ID) return res.redirect(req, kItemList, 302);
  // Comes after the owner test, so a refusal over the status is shown only for the member's own
  // item.
  if (!ownerMayDelete(**item)) return res.redirect(req, kDeleteFailed, 302);
  if (auto deleted = deleteItemInTransaction(db, itemID, {}); !deleted) {
    logFailure(deleted.error(), itemID);
    // The outer error is an ItemDeleteFailure, which pairs the step with the database error; the
    // inner one is what decides the reply.
    if (isDatabaseUnavailable(deleted.error().error)) return respondError(req, res, deleted.error().error);
    return res.redirect(req, kDeleteFailed, 302);
  }
  res.redirect(req, "/user/items?deleted=1", 302);
}

}  // namespace vt::usercenter
