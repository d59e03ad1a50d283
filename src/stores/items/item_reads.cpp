#include "stores/items/item_reads.h"

namespace vt::stores {

using namespace vt::db;

Result<std::optional<ItemRecord>> itemByID(SqlRunner& db, int64_t itemID) {
  return itemRecordOf(db.GetRowPrepared("SELECT * FROM vt_items WHERE id = ?", {itemID}));
}

Result<std::optional<ItemRecord>> publishedItem(SqlRunner& db, int64_t itemID) {
  return itemRecordOf(db.GetRowPrepared("SELECT * FROM vt_items WHERE id = ? AND status = ?",
                                        {itemID, code(ItemStatus::Published)}));
}

}  // namespace vt::stores
