#pragma once
// Reads of user groups (vt_groups) and of what they may do.
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "db/sql_runner.h"
#include "stores/groups/group_record.h"

namespace vt::stores {

// Every group by sort order, then id.
[[nodiscard]] Result<std::vector<GroupRecord>> listGroups(db::SqlRunner& db);
// The same with member and right counts.
[[nodiscard]] Result<std::vector<GroupListing>> listGroupsWithCounts(db::SqlRunner& db);
[[nodiscard]] Result<bool> groupSlugTaken(db::SqlRunner& db, std::string_view slug);
[[nodiscard]] Result<bool> enabledGroupExists(db::SqlRunner& db, int64_t groupID);
// Accounts in the group; in a transaction the rows stay locked until it ends, so that none can
// join in between.
[[nodiscard]] Result<int64_t> countGroupMembersForUpdate(db::SqlRunner& db, int64_t groupID);

// Whether the group holds the right named slug.
[[nodiscard]] Result<bool> groupHasPermission(db::SqlRunner& db, int64_t groupID, std::string_view slug);
// How many of the (distinct) categories the group is allowed to submit into.
[[nodiscard]] Result<int64_t> countSubmittableCategories(db::SqlRunner& db, int64_t groupID,
                                                         std::span<const int64_t> distinctCategoryIDs);

}  // namespace vt::stores
