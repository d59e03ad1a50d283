#pragma once
// The dictionary rows that public pages and the submission form offer and name.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "db/sql_runner.h"
#include "platform/base/error.h"
#include "stores/dicts/dict_rows.h"

namespace vt::stores {

// The enabled rows by sort order.
[[nodiscard]] Result<std::vector<DictEntry>> listEnabledDictRows(db::SqlRunner& db, DictTable table);

struct DictNames {
  std::string slug;
  std::string nameZh;
  std::string nameEn;  // "" for databases, which have no English name
};

enum class DictRowScope { Enabled, Any };

// The names of the row with the id; a disabled row is missing in the Enabled scope.
[[nodiscard]] Result<std::optional<DictNames>> dictNamesByID(db::SqlRunner& db, DictTable table, int64_t id,
                                                             DictRowScope scope);

// How many of the ids (distinct) name a row of the table, enabled or not.
[[nodiscard]] Result<int64_t> countDictRowsIn(db::SqlRunner& db, DictTable table, std::span<const int64_t> ids);

}  // namespace vt::stores
