#include "stores/items/item_reads.h"

#include "stores/items/item_record.h"

namespace vt::stores {

using namespace vt::db;

Result<std::optional<Row>> itemByID(SqlRunner& db, int64_t itemID) {
  return db.GetRowPrepared("SELECT * FROM vt_items WHERE id = ?", {itemID});
}

Result<std::optional<Row>> publishedItem(SqlRunner& db, int64_t itemID) {
  return db.GetRowPrepared("SELECT * FROM vt_items WHERE id = ? AND status = ?",
                           {itemID, code(ItemStatus::Published)});
}

}  // namespace vt::stores
