#include "services/listing/sql_helpers.h"

#include "db/convert.h"

namespace vt {

std::string lookupOne(SqlRunner* db, std::string_view sql, const SqlArgs& args) {
  if (!db) return "0";
  auto row = db->GetRowPrepared(sql, args);
  if (!row || !*row || (*row)->empty()) return "0";
  return toString((*row)->begin()->second);
}

Result<int64_t> countOf(SqlRunner& db, std::string_view sql, const SqlArgs& args) {
  auto value = db.GetOnePrepared(sql, args);
  if (!value) return std::unexpected(value.error());
  return toInt64(*value);
}

}  // namespace vt
