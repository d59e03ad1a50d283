#include "admin/audit_decisions.h"

#include <ctime>

#include "db/convert.h"
#include "core/i18n/translate.h"
#include "platform/base/format.h"
#include "services/admin/admin_action_log.h"
#include "services/records/catalogue_changes.h"
#include "stores/items/item_record.h"

namespace vt {

namespace {

int64_t now() { return static_cast<int64_t>(std::time(nullptr)); }

bool isPending(const Row& item) { return stores::itemStatusOf(item) == stores::ItemStatus::Pending; }

Status badStatus() { return fail(T("handlers.admin_audit.bad_status")); }

}  // namespace

int64_t approvalArchiveFileID(SqlRunner& db, int64_t itemID, const Row& item) {
  if (auto it = item.find("archive_file_id"); it != item.end() && toInt64(it->second) > 0) return toInt64(it->second);
  auto first = db.GetOnePrepared(
      "SELECT file_id FROM vt_item_download_rows WHERE item_id = ? AND file_id > 0 ORDER BY sort_order ASC, id ASC "
      "LIMIT 1",
      {itemID});
  return first ? toInt64(*first) : 0;
}

Status adminApproveItem(SqlRunner& db, const SessionUser& admin, int64_t itemID, const Row& item,
                        const http::Request& req, const AuditServices& services) {
  if (!isPending(item)) return badStatus();
  const int64_t t = now();
  auto changed = db.UpdatePrepared(
      "UPDATE vt_items SET status = 2, published_at = ?, audited_at = ?, updated_at = ?, audited_by = ?, "
      "reject_reason = NULL WHERE id = ? AND status = 1",
      {t, t, t, admin.ID, itemID});
  if (!changed) return std::unexpected(changed.error());
  if (*changed == 0) return badStatus();
  noteCatalogueWrite();

  writeAdminLog(&db, admin.ID, "item.approve", "audit", strf("item_id=%lld approve", static_cast<long long>(itemID)),
                &req);
  if (services.scheduleAIRefresh) services.scheduleAIRefresh(itemID);
  if (services.kickArchiveIndex) {
    if (int64_t fileID = approvalArchiveFileID(db, itemID, item); fileID > 0) services.kickArchiveIndex(&db, fileID);
  }
  return {};
}

Status adminRejectItem(SqlRunner& db, const SessionUser& admin, int64_t itemID, const Row& item,
                       const http::Request& req, std::string_view reason) {
  if (!isPending(item)) return badStatus();
  const int64_t t = now();
  auto changed = db.UpdatePrepared(
      "UPDATE vt_items SET status = 3, reject_reason = ?, audited_by = ?, audited_at = ?, updated_at = ? "
      "WHERE id = ? AND status = 1",
      {reason, admin.ID, t, t, itemID});
  if (!changed) return std::unexpected(changed.error());
  if (*changed == 0) return badStatus();
  noteCatalogueWrite();

  writeAdminLog(&db, admin.ID, "item.reject", "audit",
                strf("item_id=%lld reject reason=%.*s", static_cast<long long>(itemID), static_cast<int>(reason.size()),
                     reason.data()),
                &req);
  return {};
}

}  // namespace vt
