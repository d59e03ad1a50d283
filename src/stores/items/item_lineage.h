#pragma once
// New versions of published items. A version is an item row whose replaces_item_id names the
// item it was saved from; it shares that item's files without taking them over, so the replaced
// item keeps its downloads and the version offers them as soon as it is approved. The rules are
// in docs/schema.md ("Item versions").
#include <cstdint>
#include <vector>

#include "db/sql_runner.h"
#include "platform/base/error.h"

namespace vt::stores {

// How many replaced items a lineage follows at most.
inline constexpr std::size_t kMaxItemLineage = 32;

// An item and the items it replaces, the item first, each read only when a check needs it.
class ItemLineage {
 public:
  ItemLineage(db::SqlRunner& db, int64_t itemID);

  // The item may use a file bound to boundTo (a vt_item_files.item_id): boundTo is the item
  // itself or an item it replaces, directly or through earlier versions. A failed read is an
  // error, and the next call starts reading where it failed.
  [[nodiscard]] Result<bool> holds(int64_t boundTo);

 private:
  // Whether one more replaced item was added.
  Result<bool> extend();

  db::SqlRunner& db_;
  std::vector<int64_t> ids_;
  bool complete_ = false;
};

// Must run in the deleting transaction before an item's rows and files go. Items that replace
// the deleted item are linked to the item it replaced instead (when it replaced none, the oldest
// of them takes its place and the others replace that one), and the files bound to it that
// another item still names (a download row, a screenshot or the video) are bound to that
// successor, with their archive entries. Returns the ids of the files that stay bound to the
// item: the only ones the deletion may remove or detach.
[[nodiscard]] Result<std::vector<int64_t>> releaseItemFromVersionsTx(db::SqlRunner& tx, int64_t itemID);

}  // namespace vt::stores
