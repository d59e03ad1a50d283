#pragma once
// Small shapes many store functions share.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "db/sql_runner.h"

namespace vt::stores {

// The statement's one value as an integer (a COUNT); a NULL or missing value is 0.
[[nodiscard]] Result<int64_t> countOf(SqlRunner& db, std::string_view sql, const SqlArgs& args = {});
// The statement's rows with " LIMIT ? OFFSET ?" appended and bound.
[[nodiscard]] Result<std::vector<Row>> pageOf(SqlRunner& db, std::string_view sql, SqlArgs args, int64_t limit,
                                              int64_t offset);

}  // namespace vt::stores
