/*
 * Publishes or rejects one pending item and starts the work that follows a publication. Both
 * decisions check the item the caller loaded, then rely on a conditional update to settle races,
 * and write the admin log only when a row changed. Approval then calls the optional services for
 * the AI refresh and the archive index.
 */
#include "admin/audit_decisions.h"

#include <ctime>

#include "core/i18n/translate.h"
#include "db/convert.h"
#include "platform/base/format.h"
#include "platform/base/log.h"
#include "platform/base/unix_time.h"
#include "services/admin/admin_action_log.h"
#include "stores/items/download_rows.h"
#include "stores/items/item_moderation.h"
#include "stores/items/item_record.h"

namespace vt::admin {

using namespace vt::db;
using namespace vt::services;
using namespace vt::core;

namespace {

bool isPending(const stores::ItemRecord& item) { return item.status == stores::ItemStatus::Pending; }

// The Conflict kind matters to callers: the single decision answers it as a refusal with this
// message, and other kinds as a failed request.
Status badStatus() { return failConflict(T("handlers.admin_audit.bad_status")); }

}  // namespace

int64_t approvalArchiveFileID(SqlRunner& db, int64_t itemID, const stores::ItemRecord& item) {
  if (item.archiveFileID > 0) return item.archiveFileID;
  // A failed lookup is logged and counts as no file. The item is already published when
  // adminApproveItem asks, so only the indexing is missed and the approval stands.
  auto first = stores::firstDownloadRowFileID(db, itemID);
  if (!first) {
    logf("[admin audit] download rows of item %lld: %s", static_cast<long long>(itemID), first.error().message.c_str());
    return 0;
  }
  return *first;
}

Status adminApproveItem(const http::Request& req, const MemberContext& ctx, int64_t itemID,
                        const stores::ItemRecord& item, const AuditServices& services) {
  // This turns away an item the caller already saw as decided, without a write. The row count
  // below catches one decided since it was loaded.
  if (!isPending(item)) return badStatus();
  Database& db = ctx.db();
  const int64_t t = unixNow();
  auto changed = stores::publishPendingItem(db, itemID, ctx.user().ID, t);
  if (!changed) return std::unexpected(changed.error());
  if (*changed == 0) return badStatus();

  writeAdminLog(ctx, req, "item.approve", "audit", strf("item_id=%lld approve", static_cast<long long>(itemID)));
  // Both services are optional, and calling an unset std::function would throw.
  if (services.scheduleAIRefresh) services.scheduleAIRefresh(ctx, itemID);
  if (services.kickArchiveIndex) {
    if (int64_t fileID = approvalArchiveFileID(db, itemID, item); fileID > 0) services.kickArchiveIndex(db, fileID);
  }
  return {};
}

Status adminRejectItem(const http::Request& req, const MemberContext& ctx, int64_t itemID,
                       const stores::ItemRecord& item, std::string_view reason) {
  if (!isPending(item)) return badStatus();
  const int64_t t = unixNow();
  auto changed = stores::rejectPendingItem(ctx.db(), itemID, ctx.user().ID, reason, t);
  if (!changed) return std::unexpected(changed.error());
  if (*changed == 0) return badStatus();

  // The reason is a string_view and need not end in a null byte, so its length is passed along
  // through %.*s.
  writeAdminLog(ctx, req, "item.reject", "audit",
                strf("item_id=%lld reject reason=%.*s", static_cast<long long>(itemID), static_cast<int>(reason.size()),
                     reason.data()));
  return {};
}

}  // namespace vt::admin
