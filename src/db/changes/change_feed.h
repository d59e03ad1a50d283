#pragma once
// The change feed: how the processes of one site on one database learn of each other's commits.
// Each process publishes what it committed as one row of vt_change_feed (numbered in commit order
// through the single row of vt_change_feed_head, which every publication locks) and reads the
// rows the others published, recording them in its own change log, so that a value one process
// keeps is renewed after a write through another. As its feed starts, a process publishes a row
// naming no change: the others list it (and so wait for its writers' marks) before its first
// commit. Reading costs one statement per round, on a thread and a connection of its own: requests
// run no statement for it, and a pool that requests hold whole (rows they wait on) does not stop
// it.
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <thread>

#include "db/changes/feed_lag.h"
#include "db/database.h"

namespace vt::db {

// How often the others' changes are looked for; a commit is published at once. The round is most
// of another process's lag: each costs one read of the feed's newest rows (none, mostly).
inline constexpr std::chrono::milliseconds kChangeFeedRound{50};
// Published rows are kept this long; a process that could not read the feed for longer counts
// everything as changed.
inline constexpr std::chrono::seconds kChangeFeedKeep{600};

class ChangeFeed {
 public:
  explicit ChangeFeed(Database& db);

  // Takes the starting position: rows published from now on are read by the next round, those
  // published before count as read. The first round takes it when it was not taken.
  Status takePosition();
  // One round: publishes this process's unpublished changes, then records the others', also when
  // the publication failed (which keeps its changes for the next round and is what is answered).
  Status exchange();
  // Logs the lag of the others' changes read since the last report (nothing when none were).
  void reportLag();

 private:
  Status publish(const ChangeLog::Unpublished& changes);
  Status readOthers();
  void prune();

  Database& db_;
  // The feed's own connection to db_'s database (db_ itself when it has no pool).
  std::shared_ptr<Database> own_;
  Database& statements_;
  bool started_ = false;
  uint64_t lastSeen_ = 0;  // the number of the last feed row read
  std::chrono::steady_clock::time_point lastRead_, lastPrune_;
  FeedLag lag_;
  std::chrono::steady_clock::time_point lagSince_ = std::chrono::steady_clock::now();
};

// Creates the two tables and the head row when they are missing (a site upgraded without the
// migration that adds them).
Status ensureChangeFeedTables(Database& db);

// Takes the feed's starting position, then runs rounds on a thread until stopped: right after a
// commit (gathering those of the next moments into one row), as often while a request waits for
// another process's mark (ChangeLog::awaitNoteAfter), else every kChangeFeedRound. Failures are logged
// when they begin and when they end. `beforeRounds` runs on the thread before its first round (a
// test holds the thread back there).
std::jthread runChangeFeed(std::shared_ptr<Database> db, std::function<void()> beforeRounds = {});

}  // namespace vt::db
