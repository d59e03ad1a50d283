/*
 * Changes an item's moderation state with single UPDATE statements. The status changes and the
 * recommended flag name the required current status in the WHERE clause, so check and write are
 * one step and the returned row count tells whether the item qualified. If two moderators decide
 * on the same pending item, the second finds no matching row and gets 0.
 */
#include "stores/items/item_moderation.h"

#include "stores/items/item_record.h"

namespace vt::stores {

using namespace vt::db;

// One time value fills the published, audited and updated columns. Any reject reason is cleared,
// so a published item never keeps one from this step.
Result<int64_t> publishPendingItem(SqlRunner& db, int64_t itemID, int64_t auditorID, int64_t at) {
  return db.UpdatePrepared(
      "UPDATE vt_items SET status = ?, published_at = ?, audited_at = ?, updated_at = ?, audited_by = ?, "
      "reject_reason = NULL WHERE id = ? AND status = ?",
      {code(ItemStatus::Published), at, at, at, auditorID, itemID, code(ItemStatus::Pending)},
      WriteNote::ofItem(itemID));
}

Result<int64_t> rejectPendingItem(SqlRunner& db, int64_t itemID, int64_t auditorID, std::string_view reason,
                                  int64_t at) {
  // The arguments bind by position, and here the auditor comes before the two times, unlike in
  // publishPendingItem.
  return db.UpdatePrepared(
      "UPDATE vt_items SET status = ?, reject_reason = ?, audited_by = ?, audited_at = ?, updated_at = ? "
      "WHERE id = ? AND status = ?",
      {code(ItemStatus::Rejected), reason, auditorID, at, at, itemID, code(ItemStatus::Pending)},
      WriteNote::ofItem(itemID));
}

Result<int64_t> takePublishedItemOffline(SqlRunner& db, int64_t itemID, int64_t at) {
  return db.UpdatePrepared("UPDATE vt_items SET status = ?, updated_at = ? WHERE id = ? AND status = ?",
                           {code(ItemStatus::Offline), at, itemID, code(ItemStatus::Published)},
                           WriteNote::ofItem(itemID));
}

Result<int64_t> setPublishedItemRecommended(SqlRunner& db, int64_t itemID, bool recommended, int64_t at) {
  return db.UpdatePrepared("UPDATE vt_items SET is_recommend = ?, updated_at = ? WHERE id = ? AND status = ?",
                           {recommended ? 1 : 0, at, itemID, code(ItemStatus::Published)}, WriteNote::ofItem(itemID));
}

// Applies to every embedding row of the item, whatever the item's status; the rows stay and are
// only marked inactive.
Result<int64_t> deactivateItemEmbeddings(SqlRunner& db, int64_t itemID, int64_t at) {
  return db.UpdatePrepared("UPDATE vt_item_embeddings SET active = 0, updated_at = ? WHERE item_id = ?", {at, itemID});
}

}  // namespace vt::stores
