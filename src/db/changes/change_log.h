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
#include <optional>
#include <shared_mutex>
#include <stop_token>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "db/changes/change_set.h"

namespace vt::db {

// How many changes are remembered one by one; a value read before the oldest of them counts
// every later change of its groups as one of every row.
inline constexpr std::size_t kChangeHistory = 2048;
// Past this long without a round of the change feed, another process's write could be missed:
// rounds late under load are not taken for a feed that stopped.
inline constexpr std::chrono::seconds kChangeFeedSilence{1};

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
    // When this process learnt of that change (the clock's start when it is no longer remembered).
    std::chrono::steady_clock::time_point firstAt;
  };
  Since since(uint64_t seq, ChangeGroups groups) const;
  // When this process learnt of the first change of `groups` after number `seq`: none while there
  // is none, the clock's start when it is no longer remembered.
  std::optional<std::chrono::steady_clock::time_point> firstChangeAfter(uint64_t seq, ChangeGroups groups) const;

  // The request running on this thread: its start (with the number a writer's earlier request
  // told it to see, 0 for none), and the latest change it must see: that number or a change it
  // committed itself (other than figures: views, votes, downloads), whichever is later. Work
  // outside a request keeps the mark of its thread.
  void beginRequest(uint64_t writerMark);
  uint64_t mustSee() const;
  // The number of the last change this thread committed since its request began (0: none).
  uint64_t committedByThisRequest() const;

  // The committed changes not yet published to the other processes, taken by the feed with the
  // number of the last of them (every change of this process up to it is among them or published
  // before); a failed publication gives them back.
  struct Unpublished {
    ChangeSet changes;
    uint64_t upTo = 0;
    // The wall-clock time of the first of them, which the other processes measure their lag from.
    std::chrono::system_clock::time_point firstCommitted{};
  };
  Unpublished takeUnpublished();
  void giveBackUnpublished(const Unpublished& unpublished);
  // Waits until there is something to publish, a request waits for another process's mark, the
  // timeout passes or a stop is asked. Returns whether there is such work.
  bool waitForFeedWork(std::chrono::milliseconds timeout, std::stop_token stop);

  // Other processes' marks: the feed notes, after recording the rows it read, that it passed
  // every change of `origin` up to that process's number `upTo`; this process has then recorded
  // them all by its own current number. Only the feed notes: a process is listed once the feed
  // has seen it publish, and never on a client's word.
  void notePassed(std::string_view origin, uint64_t upTo);
  // The number of this process's by which a request sees the change number `seq` of another
  // process `origin`: the one it recorded it by once the feed passed it; the current one for a
  // process the feed has not listed (there is nothing to wait for) and for a mark that timed out
  // (then); none while the feed may still pass it.
  std::optional<uint64_t> passedMark(std::string_view origin, uint64_t seq) const;
  // For waiting on the feed's notes without a thread per mark: the count of notes so far, and a
  // wait, with the feed reading at once meanwhile, until a note after `seen` of them, `until` or a
  // stop.
  uint64_t notesTaken() const;
  void awaitNoteAfter(uint64_t seen, std::chrono::steady_clock::time_point until, std::stop_token stop);
  // A mark the feed did not pass in time (its process may have stopped before publishing): it
  // counts as passed at this process's current number from then on, apart from what the feed
  // noted, so the feed's later notes still hold for every other mark of that process. Returns
  // what passedMark answers for it now.
  uint64_t markTimedOut(std::string_view origin, uint64_t seq);

  // The change feed recording the others' changes here: it notes when it took its starting
  // position and each round that read the others' changes, and its stop. What is kept from the
  // database asks, since without the rounds the others' writes go unnoticed.
  void noteFeedRound();
  void noteFeedStopped();
  // When the feed last completed a round (or started); none while no feed runs.
  std::optional<std::chrono::steady_clock::time_point> lastFeedRound() const;
  // Whether a feed runs and has completed no round for kChangeFeedSilence.
  bool feedSilent() const;

 private:
  struct Entry {
    uint64_t seq = 0;
    std::chrono::steady_clock::time_point at;  // when it was recorded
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
  std::condition_variable_any feedWork_;
  Unpublished unpublished_;  // guarded by unpublishedMutex_
  int markWaiters_ = 0;      // guarded by unpublishedMutex_

  // Per other process: the last of its numbers passed, and this process's number then, as the
  // feed noted them; apart from those, the last of its numbers a request waited for in vain, and
  // this process's number then.
  struct Passed {
    uint64_t upTo = 0;
    uint64_t local = 0;
    uint64_t noted = 0;  // the order of notes, to drop the least recently heard of
    uint64_t timedOutUpTo = 0;
    uint64_t timedOutLocal = 0;
  };
  void notePassedLocked(std::string_view origin, uint64_t upTo, uint64_t local);
  std::optional<uint64_t> passedMarkLocked(std::string_view origin, uint64_t seq) const;
  mutable std::mutex passedMutex_;
  std::condition_variable_any passedMore_;
  std::unordered_map<std::string, Passed> passed_;  // guarded by passedMutex_
  uint64_t notes_ = 0;                              // guarded by passedMutex_

  std::atomic<int64_t> lastFeedRound_{0};  // steady clock ticks; 0: no feed runs
};

}  // namespace vt::db
