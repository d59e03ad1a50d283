/*
 * Runs a counting statement and converts its single value to an integer, passing a database error
 * on.
 */
#include "stores/shared/row_count.h"

#include "db/convert.h"

namespace vt::stores {

using namespace vt::db;

Result<int64_t> countRows(SqlRunner& db, std::string_view sql, const SqlArgs& args) {
  auto value = db.GetOnePrepared(sql, args);
  if (!value) return std::unexpected(value.error());
  return toInt64(*value);
}

}  // namespace vt::stores
