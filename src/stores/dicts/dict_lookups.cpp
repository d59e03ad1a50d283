/*
 * Resolves ids and slugs to dictionary rows, with status = 1 in each condition, so a disabled row
 * looks the same as a missing one.
 */
#include "stores/dicts/dict_lookups.h"

#include "stores/shared/row_fields.h"

namespace vt::stores {

using namespace vt::db;

Result<bool> enabledDictRowExists(SqlRunner& db, DictTable table, int64_t id) {
  auto row =
      db.GetRowPrepared("SELECT id FROM " + std::string(dictTableName(table)) + " WHERE id = ? AND status = 1", {id});
  if (!row) return std::unexpected(row.error());
  return row->has_value();
}

Result<std::optional<DictSlug>> findEnabledDictSlug(SqlRunner& db, DictTable table, std::string_view slug) {
  // Only the stored slug is trimmed. A stored " Web" is found by "web", but an argument with a
  // leading space does not match, so callers trim first.
  auto row = db.GetRowPrepared("SELECT id, slug FROM " + std::string(dictTableName(table)) +
                                   " WHERE status = 1 AND LOWER(TRIM(slug)) = LOWER(?) LIMIT 1",
                               {std::string(slug)});
  if (!row) return std::unexpected(row.error());
  if (!*row) return std::optional<DictSlug>{};
  return std::optional<DictSlug>{DictSlug{intField(**row, "id"), textField(**row, "slug")}};
}

// The statement has no ORDER BY, so callers must not depend on the order of the result.
Result<std::vector<DictSlug>> listEnabledDictSlugs(SqlRunner& db, DictTable table) {
  auto rows = db.GetAllPrepared("SELECT id, slug FROM " + std::string(dictTableName(table)) + " WHERE status = 1");
  if (!rows) return std::unexpected(rows.error());
  std::vector<DictSlug> out;
  out.reserve(rows->size());
  for (const Row& row : *rows) out.push_back({intField(row, "id"), textField(row, "slug")});
  return out;
}

}  // namespace vt::stores
