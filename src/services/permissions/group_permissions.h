#pragma once
// What a user group may do: named rights (vt_group_permissions) and the categories it may
// submit into (vt_group_category_acl). Any failure answers "no" and is logged.
#include <cstdint>
#include <span>
#include <string_view>

#include "db/sql_runner.h"
#include "stores/groups/group_record.h"

namespace vt::services {

inline constexpr int kCategoriesScopeRestricted = static_cast<int>(stores::CategoriesScope::Restricted);

// False without a handle, for a group id below 1 or an empty slug.
bool GroupHasPermission(db::SqlRunner* db, int64_t groupId, std::string_view slug);

// Scope mode 2 limits submission to categories with an allowing row; every other mode allows
// all categories. False without a handle or for ids below 1.
bool GroupAllowsCategorySubmit(db::SqlRunner* db, int64_t groupId, int scopeMode, int64_t categoryId);
// The same for every category of a form at once, in one query; false for an empty list.
bool GroupAllowsCategoriesSubmit(db::SqlRunner* db, int64_t groupId, int scopeMode,
                                 std::span<const int64_t> categoryIds);

}  // namespace vt::services
