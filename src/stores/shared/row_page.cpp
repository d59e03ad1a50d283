/*
 * Appends a bound limit and offset to a list statement; they must follow the statement's own
 * arguments.
 */
#include "stores/shared/row_page.h"

#include <string>

namespace vt::stores {

using namespace vt::db;

Result<std::vector<Row>> pageRows(SqlRunner& db, std::string_view sql, SqlArgs args, int64_t limit, int64_t offset) {
  args.emplace_back(limit);
  args.emplace_back(offset);
  return db.GetAllPrepared(std::string(sql) + " LIMIT ? OFFSET ?", args);
}

}  // namespace vt::stores
