#pragma once
// The enabled dictionary rows that public filters and links name by id or slug.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "db/sql_runner.h"
#include "platform/base/error.h"
#include "stores/dicts/dict_rows.h"

namespace vt::stores {

struct DictSlug {
  int64_t id = 0;
  std::string slug;  // as stored
};

[[nodiscard]] Result<bool> enabledDictRowExists(db::SqlRunner& db, DictTable table, int64_t id);
// The enabled row whose trimmed slug equals `slug` ignoring case.
[[nodiscard]] Result<std::optional<DictSlug>> findEnabledDictSlug(db::SqlRunner& db, DictTable table,
                                                                  std::string_view slug);
[[nodiscard]] Result<std::vector<DictSlug>> listEnabledDictSlugs(db::SqlRunner& db, DictTable table);

}  // namespace vt::stores
