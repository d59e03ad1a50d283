#pragma once
// What every list of items shows of each: the member's own items, the favourites and the back
// office's lists.
#include <cstdint>
#include <string>

#include "platform/base/value.h"
#include "stores/items/item_record.h"

namespace vt::stores {

struct ItemHeading {
  int64_t id = 0;
  int64_t itemType = 0;
  std::string title;
  std::string version;
  ItemStatus status = ItemStatus::Pending;  // as stored, also a code outside the enum
};

// The heading of a row holding the item's id, item_type, title, version and status.
ItemHeading itemHeadingFromRow(const Row& row);

}  // namespace vt::stores
