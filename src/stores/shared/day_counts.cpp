/*
 * Turns the rows of a caller's statement into day counts, keeping their order; the statement must
 * name its columns d and n.
 */
#include "stores/shared/day_counts.h"

#include "stores/shared/row_fields.h"

namespace vt::stores {

using namespace vt::db;

Result<std::vector<DayCount>> readDayCounts(SqlRunner& db, std::string_view sql, const SqlArgs& args) {
  auto rows = db.GetAllPrepared(sql, args);
  if (!rows) return std::unexpected(rows.error());
  std::vector<DayCount> out;
  out.reserve(rows->size());
  for (const Row& row : *rows) out.push_back({textField(row, "d"), intField(row, "n")});
  return out;
}

}  // namespace vt::stores
