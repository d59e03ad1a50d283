#pragma once
// Small SQL helpers shared by the public lists and the back-office screens.
#include <string_view>

#include "db/sql_runner.h"
#include "stores/sql_text.h"

namespace vt::services {

// The count the statement selects; a failed statement is an error, never a zero.
[[nodiscard]] Result<int64_t> countOf(db::SqlRunner& db, std::string_view sql, const db::SqlArgs& args = {});

}  // namespace vt::services
