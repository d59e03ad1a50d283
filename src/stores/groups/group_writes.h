#pragma once
// Writes of user groups (vt_groups) and their rights.
#include <cstdint>
#include <string_view>

#include "db/sql_runner.h"
#include "stores/groups/group_record.h"

namespace vt::stores {

// The new group's id.
[[nodiscard]] Result<int64_t> insertGroup(db::SqlRunner& db, std::string_view slug, const GroupFields& fields,
                                          int64_t now);
// Gives the group every right fromGroupID holds.
[[nodiscard]] Status copyGroupPermissions(db::SqlRunner& db, int64_t groupID, int64_t fromGroupID);
// Rows changed (0: no such group, or nothing differs).
[[nodiscard]] Result<int64_t> updateGroup(db::SqlRunner& db, int64_t id, const GroupFields& fields, int64_t now);
// The group with its rights and category rows; the number of group rows deleted. Run it in a
// transaction so that a failure leaves the group whole.
[[nodiscard]] Result<int64_t> deleteGroup(db::SqlRunner& db, int64_t id);

}  // namespace vt::stores
