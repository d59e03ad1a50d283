#include "stores/items/item_moderation.h"

#include "db/convert.h"
#include "stores/items/item_record.h"

namespace vt::stores {

Result<int64_t> publishPendingItem(SqlRunner& db, int64_t itemID, int64_t auditorID, int64_t at) {
  return db.UpdatePrepared(
      "UPDATE vt_items SET status = ?, published_at = ?, audited_at = ?, updated_at = ?, audited_by = ?, "
      "reject_reason = NULL WHERE id = ? AND status = ?",
      {code(ItemStatus::Published), at, at, at, auditorID, itemID, code(ItemStatus::Pending)});
}

Result<int64_t> rejectPendingItem(SqlRunner& db, int64_t itemID, int64_t auditorID, std::string_view reason,
                                  int64_t at) {
  return db.UpdatePrepared(
      "UPDATE vt_items SET status = ?, reject_reason = ?, audited_by = ?, audited_at = ?, updated_at = ? "
      "WHERE id = ? AND status = ?",
      {code(ItemStatus::Rejected), reason, auditorID, at, at, itemID, code(ItemStatus::Pending)});
}

Result<int64_t> firstDownloadRowFileID(SqlRunner& db, int64_t itemID) {
  auto first = db.GetOnePrepared(
      "SELECT file_id FROM vt_item_download_rows WHERE item_id = ? AND file_id > 0 ORDER BY sort_order ASC, id ASC "
      "LIMIT 1",
      {itemID});
  if (!first) return std::unexpected(first.error());
  return toInt64(*first);
}

}  // namespace vt::stores
