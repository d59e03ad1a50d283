#pragma once
// An item as the templates read it: its columns by name.
#include "platform/base/value.h"
#include "stores/items/item_heading.h"
#include "stores/items/item_record.h"

namespace vt::services {

Map itemValues(const stores::ItemRecord& item);
// An item of a list: id, item_type, title, version and status, for the list's own columns to join.
Map itemHeadingValues(const stores::ItemHeading& item);

}  // namespace vt::services
