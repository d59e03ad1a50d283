#pragma once
// A dictionary row as the templates read it: its table's own columns by name.
#include "platform/base/value.h"
#include "stores/dicts/dict_rows.h"

namespace vt::services {

Map dictValues(const stores::DictEntry& entry, stores::DictTable table);

}  // namespace vt::services
