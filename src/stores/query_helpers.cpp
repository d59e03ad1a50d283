/*
 * Runs a statement for one integer or for one page of rows, passing database errors on to the
 * caller.
 */
#include "stores/query_helpers.h"

#include "db/convert.h"

namespace vt::stores {

Result<int64_t> countOf(SqlRunner& db, std::string_view sql, const SqlArgs& args) {
  auto count = db.GetOnePrepared(sql, args);
  if (!count) return std::unexpected(count.error());
  return toInt64(*count);
}

Result<std::vector<Row>> pageOf(SqlRunner& db, std::string_view sql, SqlArgs args, int64_t limit, int64_t offset) {
  // Limit and offset go last, behind the statement's own arguments, matching the appended
  // placeholders.
  args.emplace_back(limit);
  args.emplace_back(offset);
  return db.GetAllPrepared(std::string(sql) + " LIMIT ? OFFSET ?", args);
}

}  // namespace vt::stores
