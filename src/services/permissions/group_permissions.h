#pragma once
// What a user group may do: named rights (vt_group_permissions) and the categories it may
// submit into (vt_group_category_acl).
#include <cstdint>
#include <span>
#include <string_view>

#include "db/sql_runner.h"
#include "stores/groups/group_record.h"

namespace vt::services {

inline constexpr int kCategoriesScopeRestricted = static_cast<int>(stores::CategoriesScope::Restricted);

// Whether the group holds the right: false for a group id below 1 or an empty slug; a failed
// lookup is an error, never "no right".
[[nodiscard]] Result<bool> groupHoldsRight(db::SqlRunner& db, int64_t groupId, std::string_view slug);
// The same with a failure read as "no" (logged).
bool GroupHasPermission(db::SqlRunner& db, int64_t groupId, std::string_view slug);

// Scope mode 2 limits submission to categories with an allowing row; every other mode allows
// all categories. False for ids below 1, and when the lookup fails (logged).
bool GroupAllowsCategorySubmit(db::SqlRunner& db, int64_t groupId, int scopeMode, int64_t categoryId);
// The same for every category of a form at once, in one query; false for an empty list.
bool GroupAllowsCategoriesSubmit(db::SqlRunner& db, int64_t groupId, int scopeMode,
                                 std::span<const int64_t> categoryIds);

}  // namespace vt::services
