#pragma once
// One page of a list statement's rows.
#include <cstdint>
#include <string_view>
#include <vector>

#include "db/sql_runner.h"

namespace vt::stores {

// The statement's rows with " LIMIT ? OFFSET ?" appended and bound.
// structure-allow(untyped-row): the paging helper of the list stores, which make records of the rows
[[nodiscard]] Result<std::vector<Row>> pageRows(db::SqlRunner& db, std::string_view sql, db::SqlArgs args,
                                                int64_t limit, int64_t offset);

}  // namespace vt::stores
