/*
 * Answers whether a group holds a right or may submit into given categories. Ids below 1 are
 * turned down before any query. groupHoldsRight passes a lookup error on, while the functions
 * returning bool send theirs through `allowed`, which makes it a refusal.
 */
#include "services/permissions/group_permissions.h"

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "platform/base/log.h"
#include "stores/groups/group_reads.h"

namespace vt::services {

using namespace db;

namespace {

// Any failure answers "no", and is logged.
bool allowed(const Result<bool>& answer, const char* what) {
  if (!answer) logf("[permissions] %s lookup failed: %s", what, answer.error().message.c_str());
  return answer.value_or(false);
}

}  // namespace

Result<bool> groupHoldsRight(SqlRunner& db, int64_t groupId, std::string_view slug) {
  if (groupId < 1 || slug.empty()) return false;
  return stores::groupHasPermission(db, groupId, slug);
}

bool GroupHasPermission(SqlRunner& db, int64_t groupId, std::string_view slug) {
  return allowed(groupHoldsRight(db, groupId, slug), "right");
}

bool GroupAllowsCategorySubmit(SqlRunner& db, int64_t groupId, int scopeMode, int64_t categoryId) {
  // The span points at this function's own parameter, which outlives the call.
  return GroupAllowsCategoriesSubmit(db, groupId, scopeMode, std::span<const int64_t>(&categoryId, 1));
}

bool GroupAllowsCategoriesSubmit(SqlRunner& db, int64_t groupId, int scopeMode, std::span<const int64_t> categoryIds) {
  if (groupId < 1 || categoryIds.empty()) return false;
  if (std::any_of(categoryIds.begin(), categoryIds.end(), [](int64_t id) { return id < 1; })) return false;
  // Other modes are answered without touching the database, but only after the id checks above.
  if (scopeMode != kCategoriesScopeRestricted) return true;
  // Repeats must go before counting: for 3, 3, 5 the query is asked about two categories and two
  // must come back, not three.
  const std::set<int64_t> distinctSet(categoryIds.begin(), categoryIds.end());
  const std::vector<int64_t> distinct(distinctSet.begin(), distinctSet.end());
  auto count = stores::countSubmittableCategories(db, groupId, distinct);
  Result<bool> all = count ? Result<bool>(*count == static_cast<int64_t>(distinct.size()))
                           : Result<bool>(std::unexpected(count.error()));
  return allowed(all, "category");
}

}  // namespace vt::services
