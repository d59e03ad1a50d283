/*
 * Gives each kind its printable name from a table indexed by the enumerator's value, with
 * compile-time checks on the table.
 */
#include "db/kept/kept_kinds.h"

#include <array>

namespace vt::db {

namespace {

constexpr std::array<std::string_view, kKeptKindCount> kKindNames{
    "site settings", "announcements", "session users",    "group rights", "published items", "download rows",
    "item facets",   "item comments", "related items",    "member marks", "cards",           "rankings",
    "dict filters",  "categories",    "browse lists",     "search lists", "browse titles",   "browse dictionaries",
    "tag cloud",     "tag hub items", "tag hub articles", "article pages"};

// Too few initialisers would leave empty names at the array's end, which this finds.
constexpr bool everyKindNamed() {
  for (std::string_view name : kKindNames) {
    if (name.empty()) return false;
  }
  return true;
}
// Ties the count to the last enumerator: 21 + 1 == 22.
static_assert(everyKindNamed() && static_cast<std::size_t>(KeptKind::ArticlePages) + 1 == kKeptKindCount,
              "a name for every kind, in their order");

}  // namespace

// A value outside the enumerators makes at() throw.
std::string_view keptKindName(KeptKind kind) { return kKindNames.at(static_cast<std::size_t>(kind)); }

}  // namespace vt::db
