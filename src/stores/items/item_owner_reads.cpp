/*
 * Loads an item only if id, owner and status all match in one query, so a foreign item looks the
 * same as an absent one.
 */
#include "stores/items/item_owner_reads.h"

#include <string>

namespace vt::stores {

using namespace vt::db;

Result<std::optional<ItemRecord>> ownedItemInStatus(SqlRunner& db, int64_t itemID, int64_t userID,
                                                    std::initializer_list<ItemStatus> statuses) {
  std::string sql = "SELECT * FROM vt_items WHERE id = ? AND user_id = ? AND status IN (";
  SqlArgs args{itemID, userID};
  for (ItemStatus status : statuses) {
    // Two arguments are already bound, so a size of 2 marks the first status; two statuses give
    // "IN (?,?".
    sql += args.size() == 2 ? "?" : ",?";
    args.emplace_back(code(status));
  }
  // No status was given, so nothing can match and the invalid "IN ()" is never sent.
  if (args.size() == 2) return std::nullopt;
  return itemRecordOf(db.GetRowPrepared(sql + ")", args));
}

}  // namespace vt::stores
