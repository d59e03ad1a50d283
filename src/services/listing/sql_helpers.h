#pragma once
// Small SQL helpers shared by the public lists and the back-office screens.
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "db/sql_runner.h"

namespace vt {

// The one value the statement selects, from its first row, as text; "0" when the statement
// fails or yields no row. Callers read counts with toInt64.
std::string lookupOne(SqlRunner* db, std::string_view sql, const SqlArgs& args = {});

// "?,?,?" for three ids; empty for none.
std::string sqlPlaceholders(std::span<const int64_t> ids);

// User text made literal inside a LIKE pattern whose escape character is the backslash.
std::string browseEscapeLike(std::string_view text);

}  // namespace vt
