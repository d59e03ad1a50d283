#include "services/permissions/group_permissions.h"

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
  if (!db || groupId < 1 || categoryId < 1) return false;
  if (scopeMode != kCategoriesScopeRestricted) return true;
  return hasRow(*db,
                "SELECT 1 FROM vt_group_category_acl WHERE group_id = ? AND category_id = ? AND allow_submit = 1",
                {groupId, categoryId});
}

}  // namespace vt
