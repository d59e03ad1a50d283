#pragma once
#include <string_view>

#include "platform/base/value.h"

namespace vt::services {

// A column of a result row; null when the row lacks it.
inline const Value& rowField(const Row& row, std::string_view name) {
  static const Value kNull;
  auto it = row.find(name);
  return it == row.end() ? kNull : it->second;
}

}  // namespace vt::services
