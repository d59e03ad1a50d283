/*
 * Collects which groups and rows were written, derives that from a statement's tables and the
 * store's note, and turns it into text and back. Wherever rows or tables cannot be told, the
 * result widens to the whole group or to every group, so a kept value may be dropped needlessly
 * but is not kept by mistake. groups_ repeats the `changed` flags as bits and has to be updated
 * together with them.
 */
#include "db/changes/change_set.h"

#include <algorithm>
#include <charconv>

#include "db/changes/written_tables.h"

namespace vt::db {

namespace {

// Expects `rows` sorted, like the rows already held. The 257th distinct row gives up the list and
// turns the group into one of every row.
void addRows(ChangeSet::Group& into, const std::vector<int64_t>& rows) {
  std::vector<int64_t> merged;
  merged.reserve(into.rows.size() + rows.size());
  std::set_union(into.rows.begin(), into.rows.end(), rows.begin(), rows.end(), std::back_inserter(merged));
  if (merged.size() > kMaxChangedRows) {
    into.allRows = true;
    into.rows.clear();
  } else {
    into.rows = std::move(merged);
  }
}

}  // namespace

ChangeSet ChangeSet::everything() {
  ChangeSet all;
  for (std::size_t i = 0; i < kChangeGroupCount; ++i) all.add(static_cast<ChangeGroup>(i));
  return all;
}

void ChangeSet::add(ChangeGroup group) {
  Group& g = at(group);
  g.changed = true;
  g.allRows = true;
  // The listed rows go because allRows stands for them all; the two are never held together.
  g.rows.clear();
  groups_ |= groupBit(group);
}

void ChangeSet::add(ChangeGroup group, int64_t row) {
  // An id of 0 or less names no row, so it widens to the whole group instead of being lost.
  if (!namesRows(group) || row <= 0) return add(group);
  Group& g = at(group);
  g.changed = true;
  groups_ |= groupBit(group);
  if (!g.allRows) addRows(g, {row});
}

void ChangeSet::merge(const ChangeSet& other) {
  for (std::size_t i = 0; i < kChangeGroupCount; ++i) {
    const Group& from = other.each_[i];
    if (!from.changed) continue;
    Group& into = each_[i];
    // Read before the flag is set, since it decides below between copying the rows and uniting
    // them with those already there.
    const bool wasChanged = into.changed;
    into.changed = true;
    if (from.allRows || into.allRows) {
      into.allRows = true;
      into.rows.clear();
    } else if (!wasChanged) {
      into.rows = from.rows;
    } else {
      addRows(into, from.rows);
    }
  }
  groups_ |= other.groups_;
}

std::string ChangeSet::encode() const {
  std::string out;
  for (std::size_t i = 0; i < kChangeGroupCount; ++i) {
    const Group& g = each_[i];
    if (!g.changed) continue;
    if (!out.empty()) out += ';';
    out += changeGroupName(static_cast<ChangeGroup>(i));
    out += '=';
    if (g.allRows) {
      out += '*';
      continue;
    }
    for (std::size_t r = 0; r < g.rows.size(); ++r) {
      if (r > 0) out += ',';
      out += std::to_string(g.rows[r]);
    }
  }
  return out;
}

// Empty text gives an empty set. Parts are read one by one, and a damaged list widens its own
// group while the parts after it are still read.
ChangeSet ChangeSet::decode(std::string_view text) {
  ChangeSet out;
  while (!text.empty()) {
    size_t end = text.find(';');
    std::string_view part = text.substr(0, end);
    text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
    size_t eq = part.find('=');
    auto group = changeGroupNamed(part.substr(0, eq));
    if (!group) return everything();
    std::string_view rows = eq == std::string_view::npos ? std::string_view("*") : part.substr(eq + 1);
    if (rows == "*" || rows.empty()) {
      out.add(*group);
      continue;
    }
    while (!rows.empty()) {
      size_t comma = rows.find(',');
      std::string_view number = rows.substr(0, comma);
      rows = comma == std::string_view::npos ? std::string_view() : rows.substr(comma + 1);
      int64_t id = 0;
      auto [ptr, ec] = std::from_chars(number.data(), number.data() + number.size(), id);
      // The ptr test rejects trailing characters such as "12x", which from_chars alone would
      // accept as 12. In "items=12,x,40" the bad entry turns items into every row, which also
      // covers the 40 left unread.
      if (ec != std::errc() || ptr != number.data() + number.size() || id <= 0) {
        out.add(*group);
        break;
      }
      out.add(*group, id);
    }
  }
  return out;
}

namespace {

ChangeSet changesOf(const WrittenTables& written, const WriteNote& note, int64_t insertedID) {
  ChangeSet out;
  if (written.kind == WrittenTables::Kind::None) return out;
  if (written.kind == WrittenTables::Kind::Unknown) return ChangeSet::everything();
  ChangeGroups named = 0;
  for (const std::string& table : written.tables) {
    const TableGroup group = changeGroupOfTable(table);
    if (!group.known) return ChangeSet::everything();
    // A known table without a group adds nothing, so a statement on such tables alone ends up as
    // no change.
    if (group.group) named |= groupBit(*group.group);
  }
  // A view added to the log leaves every view it counted counted.
  if (written.insert && named == groupBit(ChangeGroup::ArticleViews)) return out;
  if (!note && written.insert && insertedID > 0 && written.tables.size() == 1 && written.tables[0] == "vt_items") {
    out.add(ChangeGroup::Items, insertedID);
    return out;
  }
  // A note narrows a statement of one group to the row it names: the item's rows, or, on the
  // item table itself, only its figures; a member's marks.
  if (note && named == groupBit(ChangeGroup::Items) &&
      (note.group == ChangeGroup::Items || note.group == ChangeGroup::ItemCounters)) {
    out.add(note.group, note.row);
    return out;
  }
  if (note && note.group == ChangeGroup::ViewerMarks && named == groupBit(ChangeGroup::ViewerMarks)) {
    out.add(note.group, note.row);
    return out;
  }
  if (note && note.group == ChangeGroup::ArticleCounters && named == groupBit(ChangeGroup::Articles)) {
    // The note's row is dropped here, as this group is not among kRowGroups.
    out.add(ChangeGroup::ArticleCounters);
    return out;
  }
  for (std::size_t i = 0; i < kChangeGroupCount; ++i) {
    if (named & groupBit(static_cast<ChangeGroup>(i))) out.add(static_cast<ChangeGroup>(i));
  }
  return out;
}

}  // namespace

ChangeSet changesOfStatement(std::string_view sql, const WriteNote& note, int64_t insertedID) {
  return changesOf(writtenTables(sql), note, insertedID);
}

ChangeSet changesOfWrite(std::string_view sql, const WriteNote& note, int64_t affectedRows, int64_t insertedID) {
  const WrittenTables written = writtenTables(sql);
  // A count of 0 dismisses a write whose tables are known. A statement of unknown effect still
  // changes everything, as its count proves nothing about what it did.
  if (affectedRows <= 0 && !written.schema && written.kind == WrittenTables::Kind::Tables) return {};
  return changesOf(written, note, insertedID);
}

}  // namespace vt::db
