#pragma once
// The changes committed to one database, numbered in the order this process learnt of them:
// its own commits (recorded by the database layer itself, so no writer can forget one) and, read
// from the change feed, those of the other processes on the same database. Kept values remember
// the number they were read at and ask what changed since; a cache keys on generation().
#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <shared_mutex>
#include <stop_token>
#include <string>
#include <vector>

#include "db/changes/change_set.h"

namespace vt::db {

// How many changes are remembered one by one; a value read before the oldest of them counts
// every later change of its groups as one of every row.
inline constexpr std::size_t kChangeHistory = 2048;

class ChangeLog {
 public:
  ChangeLog();
  ChangeLog(const ChangeLog&) = delete;
  ChangeLog& operator=(const ChangeLog&) = delete;

  // This process's name in the change feed.
  const std::string& origin() const { return origin_; }

  // The number of the last change recorded (0: none yet).
  uint64_t current() const { return current_.load(std::memory_order_acquire); }
  // The number of the last change of any of `groups` (0: none since the process started): what a
  // cache of values read from those groups keys on.
  uint64_t generation(ChangeGroups groups) const;

  // A change committed through this process; also handed to the feed for the other processes.
  // Empty changes are not recorded. Returns the change's number (the current one when empty).
  uint64_t recordCommitted(const ChangeSet& changes);
  // A change another process committed, read from the feed.
  uint64_t recordRemote(const ChangeSet& changes);

  // What changed in `groups` after change number `seq`. The rows are those of the row groups
  // asked (a value follows groups whose rows are of one kind: items, or members).
  struct Since {
    bool changed = false;
    bool allRows = false;       // not told row by row (or older than the remembered history)
    std::vector<int64_t> rows;  // the rows changed, when told row by row
    uint64_t first = 0;         // the number of the first such change
  };
  Since since(uint64_t seq, ChangeGroups groups) const;

  // The request running on this thread: its start (with the number a writer's earlier request
  // told it to see, 0 for none), and the latest change it must see: that number or a change it
  // committed itself (other than figures: views, votes, downloads), whichever is later. Work
  // outside a request keeps the mark of its thread.
  void beginRequest(uint64_t writerMark);
  uint64_t mustSee() const;
  // The number of the last change this thread committed since its request began (0: none).
  uint64_t committedByThisRequest() const;

  // The committed changes not yet published to the other processes, taken by the feed; a failed
  // publication gives them back.
  ChangeSet takeUnpublished();
  void giveBackUnpublished(const ChangeSet& changes);
  // Waits until there is something to publish, the timeout passes or a stop is asked.
  bool waitForUnpublished(std::chrono::milliseconds timeout, std::stop_token stop);

 private:
  struct Entry {
    uint64_t seq = 0;
    ChangeGroups groups = 0;
    ChangeGroups allRows = 0;
    std::array<std::vector<int64_t>, std::size(kRowGroups)> rows;  // by place in kRowGroups
  };

  uint64_t record(const ChangeSet& changes);

  const std::string origin_;
  std::atomic<uint64_t> current_{0};
  std::array<std::atomic<uint64_t>, kChangeGroupCount> lastOfGroup_{};
  mutable std::shared_mutex historyMutex_;
  std::deque<Entry> history_;  // guarded by historyMutex_, numbers consecutive
  uint64_t forgotten_ = 0;     // guarded by historyMutex_: the newest number no longer in history_

  std::mutex unpublishedMutex_;
  std::condition_variable_any unpublishedReady_;
  ChangeSet unpublished_;  // guarded by unpublishedMutex_
};

}  // namespace vt::db
