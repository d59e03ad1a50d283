#pragma once
// The groups of tables whose writes the site follows: a kept value (and any cache built on them)
// names the groups it is read from, and is renewed when one of them changes. Every table of the
// schema belongs to one group or to none (logs, messages, tickets, guests' votes: nothing is kept
// from them).
#include <cstdint>
#include <optional>
#include <string_view>

namespace vt::db {

enum class ChangeGroup : uint8_t {
  Items,            // items and their categories, databases, tags, tag relations and screenshots
  ItemCounters,     // the like, dislike and download figures of items (said by the stores' notes)
  ItemFiles,        // stored files, download rows, archive entries, leftovers
  Translations,     // machine translations and search vectors of items and articles
  Tags,             // the tag registry
  Dicts,            // the four dictionaries
  Articles,         // articles and their tag relations
  ArticleCounters,  // the view, like and dislike figures of articles (said by the stores' notes)
  Comments,         // comments on items and articles
  Settings,         // site settings (vt_config)
  Announcements,    // announcements
  Users,            // accounts, their sign-in identities, groups and rights
  ArticleViews,     // the article view log, by any write but an addition (views are only added)
  ViewerMarks,      // members' votes, favourites and follows (rows: the member, said by the stores' notes)
};
inline constexpr std::size_t kChangeGroupCount = 14;

// A set of groups as bits, (1 << group).
using ChangeGroups = uint32_t;
constexpr ChangeGroups groupBit(ChangeGroup group) { return ChangeGroups{1} << static_cast<unsigned>(group); }
template <class... G>
constexpr ChangeGroups groups(G... each) {
  return (groupBit(each) | ... | ChangeGroups{0});
}
inline constexpr ChangeGroups kAllChangeGroups = (ChangeGroups{1} << kChangeGroupCount) - 1;

// The stable name of a group, as other processes read it from the change feed.
std::string_view changeGroupName(ChangeGroup group);
std::optional<ChangeGroup> changeGroupNamed(std::string_view name);

// Where a table's writes go: a group, none (a table nothing is kept from), or, for a table the
// list does not know, every group.
struct TableGroup {
  bool known = false;
  std::optional<ChangeGroup> group;
};
TableGroup changeGroupOfTable(std::string_view table);

}  // namespace vt::db
