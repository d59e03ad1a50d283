/*
 * Reads one whole item by id, either in any status or only when published. The first goes straight
 * to the database on each call; the second uses kept values when the runner has them and otherwise
 * runs the same query directly.
 */
#include "stores/items/item_reads.h"

#include <string>

#include "db/kept/kept_reads.h"
#include "db/kept/kept_values.h"

namespace vt::stores {

using namespace vt::db;

namespace {

// Published items by id, renewed when the item's row or its figures change.
struct KeptPublishedItems {
  explicit KeptPublishedItems(KeptValues& kept)
      : reads(kept.changes(), 4096, groups(ChangeGroup::Items, ChangeGroup::ItemCounters),
              kept.offPathReads(KeptKind::PublishedItems)) {}
  KeptReads<std::optional<ItemRecord>> reads;
};

// The status is part of the query, so an item that is not published comes back as an empty
// optional, not as an error.
Result<std::optional<ItemRecord>> readPublishedItem(SqlRunner& db, int64_t itemID) {
  return itemRecordOf(
      db.GetRowPrepared("SELECT * FROM vt_items WHERE id = ? AND status = ?", {itemID, code(ItemStatus::Published)}));
}

}  // namespace

Result<std::optional<ItemRecord>> itemByID(SqlRunner& db, int64_t itemID) {
  return itemRecordOf(db.GetRowPrepared("SELECT * FROM vt_items WHERE id = ?", {itemID}));
}

Result<std::optional<ItemRecord>> publishedItem(SqlRunner& db, int64_t itemID) {
  KeptPublishedItems* kept = keptOf<KeptPublishedItems>(db);
  if (!kept) return readPublishedItem(db, itemID);
  // The item id serves both as the key and as the row that heldUnlessRowChanged is told to watch,
  // so the two must name the same item.
  return kept->reads.getOrError(
      std::to_string(itemID), [&db, itemID] { return readPublishedItem(db, itemID); },
      heldUnlessRowChanged<std::optional<ItemRecord>>(itemID));
}

}  // namespace vt::stores
