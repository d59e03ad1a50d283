#include "services/permissions/group_permissions.h"

#include <algorithm>
#include <set>
#include <string>

#include "db/convert.h"

namespace vt {

namespace {

bool hasRow(SqlRunner& db, std::string_view sql, const SqlArgs& args) {
  auto row = db.GetRowPrepared(sql, args);
  return row && row->has_value();
}

}  // namespace

bool GroupHasPermission(SqlRunner* db, int64_t groupId, std::string_view slug) {
  if (!db || groupId < 1 || slug.empty()) return false;
  return hasRow(*db,
                "SELECT 1 AS ok FROM vt_group_permissions gp INNER JOIN vt_permissions p ON p.id = gp.permission_id "
                "WHERE gp.group_id = ? AND p.slug = ?",
                {groupId, slug});
}

bool GroupAllowsCategorySubmit(SqlRunner* db, int64_t groupId, int scopeMode, int64_t categoryId) {
  return GroupAllowsCategoriesSubmit(db, groupId, scopeMode, std::span<const int64_t>(&categoryId, 1));
}

bool GroupAllowsCategoriesSubmit(SqlRunner* db, int64_t groupId, int scopeMode, std::span<const int64_t> categoryIds) {
  if (!db || groupId < 1 || categoryIds.empty()) return false;
  if (std::any_of(categoryIds.begin(), categoryIds.end(), [](int64_t id) { return id < 1; })) return false;
  if (scopeMode != kCategoriesScopeRestricted) return true;
  const std::set<int64_t> distinct(categoryIds.begin(), categoryIds.end());
  std::string sql =
      "SELECT COUNT(*) AS n FROM vt_group_category_acl WHERE group_id = ? AND allow_submit = 1 AND category_id IN (?";
  SqlArgs args{groupId};
  for (int64_t id : distinct) {
    if (args.size() > 1) sql += ", ?";
    args.emplace_back(id);
  }
  sql += ")";
  auto count = db->GetOnePrepared(sql, args);
  return count && !count->isNull() && toInt64(*count) == static_cast<int64_t>(distinct.size());
}

}  // namespace vt
