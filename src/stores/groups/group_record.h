#pragma once
// A row of vt_groups, and the codes of its scope and status columns.
#include <cstdint>
#include <string>

namespace vt::stores {

enum class GroupStatus : int64_t { Disabled = 0, Enabled = 1 };
// Restricted groups submit only into the categories their vt_group_category_acl rows allow.
enum class CategoriesScope : int64_t { All = 1, Restricted = 2 };

// Groups 1 (administrators) and 2 (members) are seeded and always exist.
inline constexpr int64_t kAdministratorsGroupID = 1;
inline constexpr int64_t kMembersGroupID = 2;

// What the back office edits of a group.
struct GroupFields {
  std::string name;
  std::string description;
  CategoriesScope scope = CategoriesScope::All;
  GroupStatus status = GroupStatus::Enabled;
  int64_t sortOrder = 0;
};

struct GroupRecord {
  int64_t id = 0;
  std::string slug;
  GroupFields fields;
  int64_t createdAt = 0;
  int64_t updatedAt = 0;

  bool enabled() const { return fields.status == GroupStatus::Enabled; }
};

// A group with the number of its accounts and of its rights.
struct GroupListing {
  GroupRecord group;
  int64_t userCount = 0;
  int64_t permissionCount = 0;
};

}  // namespace vt::stores
