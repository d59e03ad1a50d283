/*
 * Checks how a database write becomes a record of what changed, and how readers learn of it. A
 * statement's text gives the tables it writes, the tables give change groups, and a caller's note
 * or a new row's id can narrow a group to single rows; in doubt the result widens. The sets travel
 * as text such as "items=3,9;settings=*" and go into a log that numbers changes, answers what
 * changed since a number and hands over this process's commits for publication. The last test
 * covers the summary of how late other processes' changes arrive.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "db/changes/change_log.h"
#include "db/changes/change_set.h"
#include "db/changes/feed_lag.h"
#include "db/changes/written_tables.h"

namespace vt::core {

using namespace db;

namespace {

using Kind = WrittenTables::Kind;

// Three answers are kept apart: None has nothing to record (even CREATE TABLE of a vt_ table),
// Tables names what is written, and Unknown is a statement that may write but shows no vt_ table,
// such as a CALL. Reading Unknown as None would lose changes.
TEST(WrittenTablesTest, TheTablesAStatementWritesAreReadFromItsText) {
  struct Case {
    const char* sql;
    Kind kind;
    // Compared in order, as bare names: shop.vt_orders and backticked names lose their prefix and
    // quotes.
    std::vector<std::string> tables;
  };
  const Case cases[] = {
      {"SELECT * FROM vt_items WHERE id = ? FOR UPDATE", Kind::None, {}},
      {"  select 1", Kind::None, {}},
      {"CREATE TABLE IF NOT EXISTS vt_announcements (id INT)", Kind::None, {}},
      {"START TRANSACTION", Kind::None, {}},
      {"INSERT INTO vt_items (title) VALUES ('a;b')", Kind::Tables, {"vt_items"}},
      {"insert ignore into `vt_config` (config_key) values (?)", Kind::Tables, {"vt_config"}},
      {"INSERT vt_tags SET tag_key = 'x'", Kind::Tables, {"vt_tags"}},
      {"REPLACE INTO shop.vt_orders (id) VALUES (1)", Kind::Tables, {"vt_orders"}},
      // The source of INSERT ... SELECT is read, not written.
      {"INSERT INTO vt_item_tags (item_id, tag) SELECT ?, ? FROM DUAL WHERE NOT EXISTS (SELECT 1 FROM vt_items)",
       Kind::Tables,
       {"vt_item_tags"}},
      {"UPDATE vt_items SET like_count = like_count + 1 WHERE id = ?", Kind::Tables, {"vt_items"}},
      {"UPDATE LOW_PRIORITY vt_items i JOIN vt_item_tags t ON t.item_id = i.id SET i.title = t.tag",
       Kind::Tables,
       {"vt_items", "vt_item_tags"}},
      // A table read in a subquery before SET is not written.
      {"UPDATE vt_items i JOIN (SELECT item_id FROM vt_item_comments) c ON c.item_id = i.id SET i.status = 1",
       Kind::Tables,
       {"vt_items"}},
      {"DELETE FROM vt_item_tag_rel WHERE item_id IN (SELECT id FROM vt_items)", Kind::Tables, {"vt_item_tag_rel"}},
      {"DELETE r FROM vt_item_reports r INNER JOIN vt_item_comments ic ON r.comment_id = ic.id WHERE ic.item_id = ?",
       Kind::Tables,
       {"vt_item_reports", "vt_item_comments"}},
      {"/* note */ DELETE FROM `vt_config` -- all\n WHERE 1", Kind::Tables, {"vt_config"}},
      {"TRUNCATE TABLE vt_change_feed", Kind::Tables, {"vt_change_feed"}},
      {"ALTER TABLE vt_items ADD INDEX idx_x (title)", Kind::Tables, {"vt_items"}},
      {"CALL refresh_everything()", Kind::Unknown, {}},
      {"UPDATE items SET name = 'x'", Kind::Unknown, {}},
      {"DROP DATABASE appdb_x", Kind::Unknown, {}},
  };
  for (const Case& c : cases) {
    WrittenTables got = writtenTables(c.sql);
    EXPECT_EQ(got.kind, c.kind) << c.sql;
    EXPECT_EQ(got.tables, c.tables) << c.sql;
  }
}

std::string encoded(std::string_view sql, const WriteNote& note = {}, int64_t insertedID = 0) {
  return changesOfStatement(sql, note, insertedID).encode();
}

TEST(ChangesOfStatementTest, TablesGiveGroupsAndANoteNarrowsThemToAnItem) {
  // A statement of item tables without a note changes every item; with one, that item only.
  EXPECT_EQ(encoded("UPDATE vt_items SET status = 2 WHERE id = ?"), "items=*");
  EXPECT_EQ(encoded("UPDATE vt_items SET status = 2 WHERE id = ?", WriteNote::ofItem(7)), "items=7");
  EXPECT_EQ(encoded("DELETE FROM vt_item_tags WHERE item_id = ?", WriteNote::ofItem(7)), "items=7");
  // Figures only: the lists that do not show them stay.
  EXPECT_EQ(encoded("UPDATE vt_items SET like_count = like_count + 1 WHERE id = ?", WriteNote::ofItemCounters(7)),
            "item_counters=7");
  // The note picks the counters group, but its 3 is not kept: this group is told as a whole.
  EXPECT_EQ(encoded("UPDATE vt_articles SET view_count = view_count + 1 WHERE id = ?", WriteNote::ofArticleCounters(3)),
            "article_counters=*");
  // A view added to the log changes nothing kept; any other write of it changes what was counted.
  EXPECT_EQ(encoded("INSERT INTO vt_article_view_logs (article_id) VALUES (?)", {}, 5), "");
  EXPECT_EQ(encoded("UPDATE vt_article_view_logs SET created_at = created_at - 1800"), "article_views=*");
  EXPECT_EQ(encoded("DELETE FROM vt_article_view_logs WHERE created_at < ?"), "article_views=*");
  // A note that does not fit the statement's tables is not believed.
  EXPECT_EQ(encoded("UPDATE vt_config SET config_value = ?", WriteNote::ofItem(7)), "settings=*");
  // The note fits vt_items but not vt_config, and one table that does not fit discards it for
  // both: items=* and not items=7.
  EXPECT_EQ(encoded("DELETE a FROM vt_items a JOIN vt_config c", WriteNote::ofItem(7)), "items=*;settings=*");
  // A member's own marks are told by the member; without a note, every member's; guests' votes
  // change nothing kept.
  EXPECT_EQ(encoded("INSERT INTO vt_item_likes (user_id, item_id) VALUES (?, ?)", WriteNote::ofViewer(9)),
            "viewer_marks=9");
  EXPECT_EQ(encoded("DELETE FROM vt_user_follows WHERE follower_id = ?", WriteNote::ofViewer(9)), "viewer_marks=9");
  EXPECT_EQ(encoded("DELETE FROM vt_item_favorites WHERE item_id = ?"), "viewer_marks=*");
  // The 9 is a member's id; taken for an item's it would name the wrong row and leave the changed
  // one untold.
  EXPECT_EQ(encoded("UPDATE vt_items SET like_count = 1 WHERE id = ?", WriteNote::ofViewer(9)), "items=*");
  EXPECT_EQ(encoded("INSERT INTO vt_item_like_guests (anon_key, item_id) VALUES (?, ?)"), "");
  // A new item is told by its id.
  EXPECT_EQ(encoded("INSERT INTO vt_items (title) VALUES (?)", {}, 42), "items=42");
  EXPECT_EQ(encoded("INSERT INTO vt_item_files (kind) VALUES (?)", {}, 42), "item_files=*");
  // Tables nothing is kept from change nothing; tables the list does not know, everything.
  EXPECT_EQ(encoded("INSERT INTO vt_user_pm_messages (body) VALUES (?)"), "");
  EXPECT_EQ(encoded("DELETE FROM vt_change_feed WHERE created_at < ?"), "");
  EXPECT_EQ(encoded("UPDATE vt_something_new SET x = 1"), ChangeSet::everything().encode());
  EXPECT_EQ(encoded("SELECT 1"), "");
}

// The last two arguments are the count of changed rows and the new row's id. A count of 0 empties
// the result even though the note names item 3, but it proves nothing for a schema statement or a
// CALL.
TEST(ChangesOfStatementTest, AWriteThatChangedNoRowChangedNothing) {
  EXPECT_EQ(
      changesOfWrite("UPDATE vt_items SET status = 2 WHERE id = ? AND status = 1", WriteNote::ofItem(3), 0, 0).encode(),
      "");
  EXPECT_EQ(
      changesOfWrite("UPDATE vt_items SET status = 2 WHERE id = ? AND status = 1", WriteNote::ofItem(3), 1, 0).encode(),
      "items=3");
  // Statements of the schema report no rows.
  EXPECT_EQ(changesOfWrite("TRUNCATE TABLE vt_config", {}, 0, 0).encode(), "settings=*");
  EXPECT_EQ(changesOfWrite("RENAME TABLE vt_tags TO vt_tags_away", {}, 0, 0).encode(), ChangeSet::everything().encode())
      << "the new name is a table the list does not know";
  EXPECT_EQ(changesOfWrite("CALL refresh()", {}, 0, 0).encode(), ChangeSet::everything().encode());
}

// Ties the table list to the install script: a table added there without a place in the list fails
// here, where otherwise its writes would count as a change of everything. Tables nothing is kept
// from are known too.
TEST(ChangesOfStatementTest, EveryTableOfTheSchemaBelongsToAGroupOrToNone) {
  const char* source = std::getenv("VANTREL_SOURCE_DIR");
  ASSERT_NE(source, nullptr);
  std::ifstream in(std::string(source) + "/install/database.sql");
  ASSERT_TRUE(in);
  std::stringstream text;
  text << in.rdbuf();
  // A named string, because the regex iterators and their matches point into it and need it to
  // outlive the loop.
  const std::string script = text.str();
  std::regex create(R"(CREATE TABLE `(vt_[a-z0-9_]+)`)");
  int tables = 0;
  for (std::sregex_iterator it(script.begin(), script.end(), create), end; it != end; ++it, ++tables) {
    EXPECT_TRUE(changeGroupOfTable((*it)[1].str()).known) << (*it)[1].str() << " needs a place in the change groups";
  }
  // Without this floor, a script whose spelling no longer fits the pattern would give no matches
  // and pass with no table checked.
  EXPECT_GT(tables, 60);
}

TEST(ChangeSetTest, MergedRowsStaySortedAndTooManyCountAsAll) {
  ChangeSet set;
  set.add(ChangeGroup::Items, 9);
  set.add(ChangeGroup::Items, 3);
  ChangeSet other;
  other.add(ChangeGroup::Items, 3);
  other.add(ChangeGroup::ItemCounters, 5);
  other.add(ChangeGroup::Settings);
  set.merge(other);
  EXPECT_EQ(set.encode(), "items=3,9;item_counters=5;settings=*");
  EXPECT_EQ(ChangeSet::decode(set.encode()).encode(), set.encode());

  ChangeSet many;
  // Adds the ids 1 to kMaxChangedRows + 1, one more than a group may list, so the ids give way to
  // the star.
  for (int64_t id = 1; id <= static_cast<int64_t>(kMaxChangedRows) + 1; ++id) many.add(ChangeGroup::Items, id);
  EXPECT_EQ(many.encode(), "items=*");
}

// Doubt widens the answer: dropping an unreadable row or an unknown group instead would leave
// readers with stale data. Rows that arrive unsorted are put in order, 4,2 becoming 2,4.
TEST(ChangeSetTest, AFeedTextFromAnotherBuildIsReadSafely) {
  struct Case {
    const char* text;
    std::string want;
  };
  const Case cases[] = {
      {"items=4,2;settings=*", "items=2,4;settings=*"},
      {"", ""},
      {"items=x", "items=*"},                                   // a row that is no number: every row
      {"items", "items=*"},                                     // no rows given: every row
      {"brand_new_group=1", ChangeSet::everything().encode()},  // a group this build does not know
  };
  for (const Case& c : cases) EXPECT_EQ(ChangeSet::decode(c.text).encode(), c.want) << c.text;
}

ChangeSet itemChange(int64_t id) {
  ChangeSet set;
  set.add(ChangeGroup::Items, id);
  return set;
}

ChangeSet groupChange(ChangeGroup group) {
  ChangeSet set;
  set.add(group);
  return set;
}

// Each change takes the next number, whether committed here or recorded as remote: item 4 gets
// start + 1, the settings start + 2, item 2 start + 3 and the marks start + 4. The numbers
// expected below rest on this order of calls.
TEST(ChangeLogTest, SinceTellsWhatChangedInTheGroupsAsked) {
  ChangeLog log;
  const uint64_t start = log.current();
  log.recordCommitted(itemChange(4));
  log.recordRemote(groupChange(ChangeGroup::Settings));
  log.recordCommitted(itemChange(2));
  ChangeSet marks;
  marks.add(ChangeGroup::ViewerMarks, 3);
  log.recordCommitted(marks);

  ChangeLog::Since items = log.since(start, groupBit(ChangeGroup::Items));
  EXPECT_TRUE(items.changed);
  EXPECT_FALSE(items.allRows);
  EXPECT_EQ(items.rows, (std::vector<int64_t>{2, 4})) << "a member's marks are not an item's";
  // The number of the earliest matching change, which is item 4's, although the sorted rows begin
  // with 2.
  EXPECT_EQ(items.first, start + 1);
  ChangeLog::Since members = log.since(start, groupBit(ChangeGroup::ViewerMarks));
  EXPECT_EQ(members.rows, (std::vector<int64_t>{3}));
  EXPECT_EQ(members.first, start + 4);

  EXPECT_FALSE(log.since(start, groupBit(ChangeGroup::Dicts)).changed);
  ChangeLog::Since settings = log.since(start, groups(ChangeGroup::Settings, ChangeGroup::Dicts));
  EXPECT_TRUE(settings.allRows);
  EXPECT_EQ(settings.first, start + 2);
  EXPECT_FALSE(log.since(log.current(), kAllChangeGroups).changed);
  // generation is the number of the latest change in the groups asked: item 2 has start + 3, one
  // before the marks. A group without a change gives 0.
  EXPECT_EQ(log.generation(groupBit(ChangeGroup::Items)), log.current() - 1);
  EXPECT_EQ(log.generation(groupBit(ChangeGroup::Settings)), log.current() - 2);
  EXPECT_EQ(log.generation(groupBit(ChangeGroup::Dicts)), 0u);
}

TEST(ChangeLogTest, ChangesOlderThanTheHistoryCountAsEveryRow) {
  ChangeLog log;
  log.recordCommitted(itemChange(1));
  const uint64_t old = log.current();
  for (std::size_t i = 0; i < kChangeHistory; ++i) log.recordCommitted(groupChange(ChangeGroup::Dicts));
  log.recordCommitted(itemChange(2));
  // Asking from old - 1 includes item 1, whose record the Dicts changes pushed out. Answering with
  // row 2 alone would hide it, so every row is reported.
  ChangeLog::Since since = log.since(old - 1, groupBit(ChangeGroup::Items));
  EXPECT_TRUE(since.changed);
  EXPECT_TRUE(since.allRows);
  // A recent enough number is still told item by item.
  EXPECT_EQ(log.since(log.current() - 1, groupBit(ChangeGroup::Items)).rows, (std::vector<int64_t>{2}));
}

TEST(ChangeLogTest, OwnCommitsAreMarkedForTheRequestAndHandedToTheFeed) {
  ChangeLog log;
  log.beginRequest(0);
  EXPECT_EQ(log.mustSee(), 0u);
  log.recordRemote(groupChange(ChangeGroup::Settings));
  EXPECT_EQ(log.committedByThisRequest(), 0u) << "another process's change is not this request's";
  const uint64_t mine = log.recordCommitted(itemChange(8));
  EXPECT_EQ(log.committedByThisRequest(), mine);
  EXPECT_EQ(log.mustSee(), mine);

  // The next request on the thread carries the writer's mark instead, never more than exists.
  log.beginRequest(mine + 100);
  EXPECT_EQ(log.committedByThisRequest(), 0u);
  // The mark asked for mine + 100, a number no change has yet, so it is cut to the newest one.
  EXPECT_EQ(log.mustSee(), log.current());

  // Figures alone (a view, a vote) are shown from the database: no mark for them.
  log.beginRequest(0);
  ChangeSet vote;
  vote.add(ChangeGroup::ItemCounters, 8);
  const uint64_t last = log.recordCommitted(vote);
  EXPECT_EQ(log.committedByThisRequest(), 0u);

  // Published with the number of the last of them, which writers' marks name.
  ChangeLog::Unpublished taken = log.takeUnpublished();
  // Commits of separate requests share one publication: beginRequest resets the request's own mark
  // but not what still waits to be published.
  EXPECT_EQ(taken.changes.encode(), "items=8;item_counters=8") << "only this process's commits are published";
  EXPECT_EQ(taken.upTo, last);
  EXPECT_TRUE(log.takeUnpublished().changes.empty());
  // Item 8 goes back with its own, older number, and the next taking must repeat that number
  // rather than the higher one in last.
  log.giveBackUnpublished({itemChange(8), mine});
  taken = log.takeUnpublished();
  EXPECT_EQ(taken.changes.encode(), "items=8");
  EXPECT_EQ(taken.upTo, mine);
}

// The others' lag is measured from the first commit a publication holds: a publication that failed
// and was given back keeps its time when later commits join it.
TEST(ChangeLogTest, APublicationKeepsTheTimeOfItsFirstCommit) {
  ChangeLog log;
  const auto before = std::chrono::system_clock::now();
  log.recordCommitted(itemChange(1));
  ChangeLog::Unpublished failed = log.takeUnpublished();
  EXPECT_GE(failed.firstCommitted, before);
  log.recordCommitted(itemChange(2));
  // The failed batch returns after item 2 was committed, so two times meet here and the earlier
  // must win; item 2's would make the lag look shorter than it was.
  log.giveBackUnpublished(failed);
  EXPECT_EQ(log.takeUnpublished().firstCommitted, failed.firstCommitted);

  log.recordCommitted(itemChange(3));
  const ChangeLog::Unpublished later = log.takeUnpublished();
  EXPECT_GT(later.firstCommitted, failed.firstCommitted) << "a new publication starts from its own first commit";
}

// Nearest rank takes the value at position p times n, rounded up, in sorted order. For 10, 20 and
// 30 ms, p50 is position 2 (1.5 rounded up), 0.020 s, and p99 position 3, 0.030 s. A negative lag
// shows as 0.000 s.
TEST(FeedLagTest, SummaryGivesNearestRankPercentilesAndStartsAfresh) {
  struct Case {
    std::vector<int64_t> millis;
    std::string summary;
  };
  std::vector<int64_t> hundred;
  // Gives 10 to 1000 ms in falling order, so the result depends on sorting: the 50th value is 500
  // ms and the 99th 990 ms.
  for (int64_t m = 100; m >= 1; --m) hundred.push_back(m * 10);
  const Case cases[] = {
      {{250}, "1 changes of other processes read in 60 s, from their commit: p50 0.250 s, p99 0.250 s, max 0.250 s"},
      {{30, 10, 20},
       "3 changes of other processes read in 60 s, from their commit: p50 0.020 s, p99 0.030 s, max 0.030 s"},
      {hundred,
       "100 changes of other processes read in 60 s, from their commit: p50 0.500 s, p99 0.990 s, max 1.000 s"},
      {{-5, 40}, "2 changes of other processes read in 60 s, from their commit: p50 0.000 s, p99 0.040 s, max 0.040 s"},
  };
  for (const Case& c : cases) {
    FeedLag lag;
    for (int64_t m : c.millis) lag.add(m);
    EXPECT_EQ(lag.takeSummary(60), c.summary);
    // Taking the summary clears the figures, or the next period would count them again.
    EXPECT_TRUE(lag.empty());
  }
}

}  // namespace
}  // namespace vt::core
