/*
 * Runs a counting statement and turns its single value into an integer, passing a failure on
 * unchanged.
 */
#include "services/listing/sql_helpers.h"

#include "db/convert.h"

namespace vt::services {

using namespace db;

Result<int64_t> countOf(SqlRunner& db, std::string_view sql, const SqlArgs& args) {
  auto value = db.GetOnePrepared(sql, args);
  if (!value) return std::unexpected(value.error());
  return toInt64(*value);
}

}  // namespace vt::services
