/*
 * Reads a moderation list in two statements, a count and then one page in descending id order,
 * both under the same optional status filter. The text is joined from the caller's fixed query
 * parts, while status, limit and offset are bound. No row is handed on until both statements have
 * succeeded.
 */
#include "stores/moderation_page.h"

#include <string>

#include "stores/shared/row_count.h"

namespace vt::stores {

using namespace vt::db;

Result<int64_t> readModerationRows(SqlRunner& db, const ModerationQuery& query, std::optional<int64_t> status,
                                   int64_t limit, int64_t offset, const std::function<void(const Row& row)>& each) {
  std::string where;
  SqlArgs args;
  if (status) {
    where = " WHERE " + std::string(query.alias) + ".status = ?";
    args.push_back(*status);
  }
  const std::string table(query.table);
  // The count skips the joins, so the filter may name nothing but the base table's alias.
  auto total = countRows(db, "SELECT COUNT(*) FROM " + table + where, args);
  if (!total) return std::unexpected(total.error());
  // Arguments follow the placeholders: status 2, limit 20, offset 40 bind 2, 20, 40; without a
  // status, 20, 40.
  SqlArgs rowArgs = args;
  rowArgs.push_back(limit);
  rowArgs.push_back(offset);
  auto rows =
      db.GetAllPrepared("SELECT " + std::string(query.columns) + " FROM " + table + " " + std::string(query.joins) +
                            where + " ORDER BY " + std::string(query.alias) + ".id DESC LIMIT ? OFFSET ?",
                        rowArgs);
  if (!rows) return std::unexpected(rows.error());
  for (const Row& row : *rows) each(row);
  return *total;
}

Result<bool> moderatedRowExists(SqlRunner& db, std::string_view table, int64_t id) {
  auto found = countRows(db, "SELECT COUNT(*) FROM " + std::string(table) + " WHERE id = ?", {id});
  if (!found) return std::unexpected(found.error());
  return *found > 0;
}

}  // namespace vt::stores
