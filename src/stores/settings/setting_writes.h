#pragma once
// Writes of the site settings (vt_config); the database layer records each for the kept settings.
#include <cstdint>
#include <string_view>

#include "db/sql_runner.h"

namespace vt::stores {

// Inserts the key, or changes only its value and time when it exists (type and description
// stay as first written).
[[nodiscard]] Status upsertSettingValue(db::SqlRunner& db, std::string_view key, std::string_view value,
                                        std::string_view type, std::string_view description, int64_t now);
// Inserts the key without a description, or changes its value, type and time when it exists.
[[nodiscard]] Status upsertSettingValueAndType(db::SqlRunner& db, std::string_view key, std::string_view value,
                                               std::string_view type, int64_t now);
// Inserts the key without a description unless it has a row already; true when it was inserted.
[[nodiscard]] Result<bool> insertSettingIfMissing(db::SqlRunner& db, std::string_view key, std::string_view value,
                                                  std::string_view type, int64_t now);

}  // namespace vt::stores
