#pragma once
// Typed reads of one column of a result row, for filling records; a missing column reads as null.
#include <cstdint>
#include <string>
#include <string_view>

#include "db/convert.h"
#include "platform/base/value.h"

namespace vt::stores {

inline const Value& field(const Row& row, std::string_view name) {
  static const Value kNull;
  auto it = row.find(name);
  return it == row.end() ? kNull : it->second;
}
inline int64_t intField(const Row& row, std::string_view name) { return db::toInt64(field(row, name)); }
inline std::string textField(const Row& row, std::string_view name) { return db::toString(field(row, name)); }

}  // namespace vt::stores
