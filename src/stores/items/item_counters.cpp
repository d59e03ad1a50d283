/*
 * Adds one to an item's download count within a single UPDATE, so simultaneous downloads are each
 * counted.
 */
#include "stores/items/item_counters.h"

namespace vt::stores {

using namespace vt::db;

Result<int64_t> addItemDownload(SqlRunner& db, int64_t itemID) {
  return db.UpdatePrepared("UPDATE vt_items SET download_count = download_count + 1 WHERE id = ?", {itemID},
                           WriteNote::ofItemCounters(itemID));
}

}  // namespace vt::stores
