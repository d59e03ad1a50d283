#pragma once
// The one number a COUNT(*) statement answers.
#include <cstdint>
#include <string_view>

#include "db/sql_runner.h"

namespace vt::stores {

[[nodiscard]] Result<int64_t> countRows(db::SqlRunner& db, std::string_view sql, const db::SqlArgs& args = {});

}  // namespace vt::stores
