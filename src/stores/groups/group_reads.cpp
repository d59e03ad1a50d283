/*
 * Reads groups, their sizes and what they are allowed to do. Both group lists share one column
 * list and one row mapper. Most answers come straight from the database, but groupHasPermission
 * goes through a kept store when the runner has one and falls back to the same query when it has
 * not.
 */
#include "stores/groups/group_reads.h"

#include <string>

#include "db/convert.h"
#include "db/kept/kept_authorization.h"
#include "db/kept/kept_values.h"
#include "stores/shared/placeholders.h"
#include "stores/shared/row_count.h"

namespace vt::stores {

using namespace vt::db;

namespace {

// Ends before FROM so that a list can append columns of its own; any statement using it must alias
// vt_groups as g.
constexpr const char* kGroupColumns =
    "SELECT g.id, g.slug, g.name, g.description, g.categories_scope_mode, g.status, g.sort_order, g.created_at, "
    "g.updated_at";

// Fetches columns with at(), so every statement feeding it has to select the full kGroupColumns.
GroupRecord groupFromRow(const Row& row) {
  return GroupRecord{
      .id = toInt64(row.at("id")),
      .slug = toString(row.at("slug")),
      .fields = GroupFields{.name = toString(row.at("name")),
                            .description = toString(row.at("description")),
                            .scope = static_cast<CategoriesScope>(toInt64(row.at("categories_scope_mode"))),
                            .status = static_cast<GroupStatus>(toInt64(row.at("status"))),
                            .sortOrder = toInt64(row.at("sort_order"))},
      .createdAt = toInt64(row.at("created_at")),
      .updatedAt = toInt64(row.at("updated_at"))};
}

}  // namespace

Result<std::vector<GroupRecord>> listGroups(SqlRunner& db) {
  auto rows = db.GetAllPrepared(std::string(kGroupColumns) + " FROM vt_groups g ORDER BY g.sort_order ASC, g.id ASC");
  if (!rows) return std::unexpected(rows.error());
  std::vector<GroupRecord> out;
  out.reserve(rows->size());
  for (const Row& row : *rows) out.push_back(groupFromRow(row));
  return out;
}

// Counts with a subquery per figure because joining both tables would multiply them: 3 users and 4
// permissions would make 12 rows. A group with neither is still listed, with zeros.
Result<std::vector<GroupListing>> listGroupsWithCounts(SqlRunner& db) {
  auto rows = db.GetAllPrepared(std::string(kGroupColumns) +
                                ", (SELECT COUNT(*) FROM vt_users u WHERE u.group_id = g.id) AS user_count, "
                                "(SELECT COUNT(*) FROM vt_group_permissions p WHERE p.group_id = g.id) AS perm_count "
                                "FROM vt_groups g ORDER BY g.sort_order ASC, g.id ASC");
  if (!rows) return std::unexpected(rows.error());
  std::vector<GroupListing> out;
  out.reserve(rows->size());
  for (const Row& row : *rows) {
    out.push_back(GroupListing{groupFromRow(row), toInt64(row.at("user_count")), toInt64(row.at("perm_count"))});
  }
  return out;
}

// Looks at groups of any status, so a disabled group still holds its slug.
Result<bool> groupSlugTaken(SqlRunner& db, std::string_view slug) {
  auto n = countRows(db, "SELECT COUNT(*) FROM vt_groups WHERE slug = ?", {Value(slug)});
  if (!n) return std::unexpected(n.error());
  return *n > 0;
}

Result<bool> enabledGroupExists(SqlRunner& db, int64_t groupID) {
  auto n = countRows(db, "SELECT COUNT(*) FROM vt_groups WHERE id = ? AND status = 1", {groupID});
  if (!n) return std::unexpected(n.error());
  return *n > 0;
}

// FOR UPDATE locks the member rows read until the transaction ends. Call it inside the transaction
// that acts on the count; otherwise the lock is gone once the statement finishes.
Result<int64_t> countGroupMembersForUpdate(SqlRunner& db, int64_t groupID) {
  return countRows(db, "SELECT COUNT(*) FROM vt_users WHERE group_id = ? FOR UPDATE", {groupID});
}

namespace {

// Tests only for a grant row joined to the permission's slug; the group's own status plays no
// part.
Result<bool> readGroupHasPermission(SqlRunner& db, int64_t groupID, std::string_view slug) {
  auto row = db.GetRowPrepared(
      "SELECT 1 AS ok FROM vt_group_permissions gp INNER JOIN vt_permissions p ON p.id = gp.permission_id "
      "WHERE gp.group_id = ? AND p.slug = ?",
      {groupID, Value(slug)});
  if (!row) return std::unexpected(row.error());
  return row->has_value();
}

// Whether a group holds a right, renewed when accounts, groups or rights change; a right held is
// confirmed before a request writes on it.
struct KeptGroupRights {
  explicit KeptGroupRights(KeptValues& kept)
      : reads(kept, KeptKind::GroupRights, 1024, groupBit(ChangeGroup::Users), Error{"", ErrorKind::Forbidden}) {}
  KeptAuthorization<bool> reads;
};

}  // namespace

Result<bool> groupHasPermission(SqlRunner& db, int64_t groupID, std::string_view slug) {
  KeptGroupRights* kept = keptOf<KeptGroupRights>(db);
  // Without a kept store on this runner, each call queries the database.
  if (!kept) return readGroupHasPermission(db, groupID, slug);
  // The lambda owns a copy of the slug, since a string_view could outlive the text it points to if
  // the read runs later.
  auto read = [groupID, slug = std::string(slug)](SqlRunner& reader) {
    return readGroupHasPermission(reader, groupID, slug);
  };
  // The value is the whole answer: read again as it is, through the primary key and the slug's.
  return kept->reads.get(
      db, std::to_string(groupID) + '\n' + std::string(slug), read, [](bool held) { return held; },
      [read](SqlRunner& runner, bool) { return read(runner); });
}

Result<int64_t> countSubmittableCategories(SqlRunner& db, int64_t groupID,
                                           std::span<const int64_t> distinctCategoryIDs) {
  // Avoids an empty IN list, which is not valid SQL.
  if (distinctCategoryIDs.empty()) return 0;
  // The group id comes first, matching the placeholder ahead of the IN list. Categories without a
  // rule row for the group are not counted, so a result below the number of ids means at least one
  // may not be submitted to.
  SqlArgs args{groupID};
  args.insert(args.end(), distinctCategoryIDs.begin(), distinctCategoryIDs.end());
  return countRows(
      db,
      "SELECT COUNT(*) AS n FROM vt_group_category_acl WHERE group_id = ? AND allow_submit = 1 AND category_id IN (" +
          placeholders(distinctCategoryIDs.size()) + ")",
      args);
}

}  // namespace vt::stores
