#include "catalogue/item_published.h"

namespace vt {

bool isPublishedItem(SqlRunner* db, int64_t itemID) {
  if (!db) return false;
  auto row = db->GetRowPrepared("SELECT id FROM vt_items WHERE id = ? AND status = ?", {itemID, 2});
  return row && *row;
}

}  // namespace vt
