#pragma once
// What one or more committed writes changed: per group, nothing, some rows (item ids for the
// item groups, member ids for viewer marks), or every row. Writes fill it from their statements'
// tables; a store that knows which item (or member) a statement changes says so with a WriteNote,
// so that a kept value about other items (or members) can stay.
#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "db/changes/change_groups.h"

namespace vt::db {

// The groups whose changes name their rows; the others change as a whole.
inline constexpr ChangeGroup kRowGroups[] = {ChangeGroup::Items, ChangeGroup::ItemCounters, ChangeGroup::ViewerMarks};
constexpr bool namesRows(ChangeGroup group) {
  for (ChangeGroup each : kRowGroups) {
    if (each == group) return true;
  }
  return false;
}

// What a write statement changes, when its store knows better than the statement's tables: the
// one item whose rows (or whose figures) it writes, or the member whose marks it writes.
struct WriteNote {
  ChangeGroup group = ChangeGroup::Items;
  int64_t row = 0;  // 0: no note, the statement's tables decide

  static WriteNote ofItem(int64_t id) { return {ChangeGroup::Items, id}; }
  static WriteNote ofItemCounters(int64_t id) { return {ChangeGroup::ItemCounters, id}; }
  // An article's figures only (views, likes), which no list of articles follows.
  static WriteNote ofArticleCounters(int64_t id) { return {ChangeGroup::ArticleCounters, id}; }
  // A member's own votes, favourites or follows.
  static WriteNote ofViewer(int64_t userID) { return {ChangeGroup::ViewerMarks, userID}; }
  explicit operator bool() const { return row > 0; }
};

// Rows are kept per group up to this many; a change of more counts as one of every row.
inline constexpr std::size_t kMaxChangedRows = 256;

class ChangeSet {
 public:
  struct Group {
    bool changed = false;
    bool allRows = false;       // always true outside kRowGroups
    std::vector<int64_t> rows;  // sorted, without duplicates; empty when allRows
  };

  static ChangeSet everything();

  void add(ChangeGroup group);               // every row of the group
  void add(ChangeGroup group, int64_t row);  // one row (kRowGroups only; others: every row)
  void merge(const ChangeSet& other);

  bool empty() const { return groups_ == 0; }
  ChangeGroups groups() const { return groups_; }
  const Group& operator[](ChangeGroup group) const { return each_[static_cast<std::size_t>(group)]; }

  // "items=12,40;settings=*": what other processes read back with decode. An unknown group name
  // (a newer build's) reads as every group.
  std::string encode() const;
  static ChangeSet decode(std::string_view text);

 private:
  Group& at(ChangeGroup group) { return each_[static_cast<std::size_t>(group)]; }

  ChangeGroups groups_ = 0;
  std::array<Group, kChangeGroupCount> each_;
};

// The groups (and rows) one statement changes: the tables it writes, narrowed by the store's
// note (a new item's own row is told by its id, insertedID). A statement that writes nothing (a
// read, CREATE, a session setting) changes nothing; one whose tables cannot be told (an unknown
// table, a procedure call) changes everything.
ChangeSet changesOfStatement(std::string_view sql, const WriteNote& note, int64_t insertedID = 0);
// The same for a statement that reported `affectedRows`: a write that changed no row changed
// nothing (statements of the schema report none and still count).
ChangeSet changesOfWrite(std::string_view sql, const WriteNote& note, int64_t affectedRows, int64_t insertedID);

}  // namespace vt::db
