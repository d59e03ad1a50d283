#pragma once
// An item as the templates read it: its columns by name.
#include "platform/base/value.h"
#include "stores/items/item_record.h"

namespace vt::services {

Map itemValues(const stores::ItemRecord& item);

}  // namespace vt::services
