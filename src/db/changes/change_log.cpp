/*
 * Gives each non-empty change set the next number, keeps the latest ones in a bounded history and
 * answers from it what changed since a given number. Readers compare atomics first and take the
 * history lock when a group has moved. Local commits also gather in unpublished_ for the feed, and
 * notes about other processes translate their numbers into local ones. historyMutex_ is taken
 * while unpublishedMutex_ is held, so the reverse order would risk a deadlock; passedMutex_ is not
 * nested with either.
 */
#include "db/changes/change_log.h"

#include <algorithm>
#include <random>
#include <utility>

#include "platform/base/random_source.h"

namespace vt::db {

namespace {

// The request on this thread, for the log it ran against.
struct RequestMark {
  // Compared with `this` before the numbers are used: two logs number their changes independently,
  // so a mark left by another log counts as none.
  const ChangeLog* log = nullptr;
  uint64_t writerMark = 0;
  uint64_t committed = 0;
};
thread_local RequestMark requestMark;

// Other processes whose marks are followed; a site runs a handful at a time.
constexpr std::size_t kRememberedOrigins = 64;

std::string newOrigin() {
  if (auto token = RandomToken(8)) return *token;
  // Only needs to differ between the processes of one site.
  std::random_device device;
  return std::to_string(device()) + std::to_string(device());
}

// Both lists must be sorted and without duplicates, as std::set_union expects, and the result is
// too: {3, 7} with {5, 7} gives {3, 5, 7}.
void unionInto(std::vector<int64_t>& into, const std::vector<int64_t>& rows) {
  std::vector<int64_t> merged;
  merged.reserve(into.size() + rows.size());
  std::set_union(into.begin(), into.end(), rows.begin(), rows.end(), std::back_inserter(merged));
  into = std::move(merged);
}

}  // namespace

ChangeLog::ChangeLog() : origin_(newOrigin()) {}

uint64_t ChangeLog::generation(ChangeGroups groups) const {
  uint64_t latest = 0;
  for (std::size_t i = 0; i < kChangeGroupCount; ++i) {
    if (groups & groupBit(static_cast<ChangeGroup>(i))) {
      latest = std::max(latest, lastOfGroup_[i].load(std::memory_order_acquire));
    }
  }
  return latest;
}

uint64_t ChangeLog::record(const ChangeSet& changes) {
  if (changes.empty()) return current();
  Entry entry;
  entry.at = std::chrono::steady_clock::now();
  entry.groups = changes.groups();
  for (std::size_t i = 0; i < kChangeGroupCount; ++i) {
    if (changes[static_cast<ChangeGroup>(i)].allRows) entry.allRows |= groupBit(static_cast<ChangeGroup>(i));
  }
  for (std::size_t i = 0; i < std::size(kRowGroups); ++i) entry.rows[i] = changes[kRowGroups[i]].rows;
  std::unique_lock lock(historyMutex_);
  // Relaxed is enough because current_ is written under this lock alone. Steps of one keep the
  // numbers consecutive, which since() needs to compute an index.
  entry.seq = current_.load(std::memory_order_relaxed) + 1;
  const uint64_t seq = entry.seq;
  history_.push_back(std::move(entry));
  // After change 2049, forgotten_ is 1 and the history starts at 2: a value read at 1 can still be
  // told its rows, one read at 0 cannot.
  if (history_.size() > kChangeHistory) {
    forgotten_ = history_.front().seq;
    history_.pop_front();
  }
  // Published after the entry is in the history, so a reader that sees a number finds it there.
  for (std::size_t i = 0; i < kChangeGroupCount; ++i) {
    if (changes.groups() & groupBit(static_cast<ChangeGroup>(i))) lastOfGroup_[i].store(seq, std::memory_order_release);
  }
  // Stored after the group numbers, so a thread that reads this number from current() also finds
  // its groups moved. The other way round, since() could answer unchanged for a change already
  // announced.
  current_.store(seq, std::memory_order_release);
  return seq;
}

uint64_t ChangeLog::recordCommitted(const ChangeSet& changes) {
  if (changes.empty()) return current();
  uint64_t seq = 0;
  {
    // Recorded and queued for the feed under one lock, so that a publication's number names every
    // change of this process up to it.
    std::lock_guard lock(unpublishedMutex_);
    seq = record(changes);
    if (unpublished_.changes.empty()) unpublished_.firstCommitted = std::chrono::system_clock::now();
    unpublished_.changes.merge(changes);
    unpublished_.upTo = seq;
  }
  feedWork_.notify_all();
  // Figures (a view, a vote, a download) are answered by the request itself and shown from the
  // database; a request that only counted needs no mark, so its page stays like anyone's.
  if (changes.groups() & ~groups(ChangeGroup::ItemCounters, ChangeGroup::ArticleCounters)) {
    if (requestMark.log != this) requestMark = RequestMark{this, 0, 0};
    requestMark.committed = seq;
  }
  return seq;
}

// Bypasses unpublished_ and the request mark: a change that came from the feed is not sent out
// again and is no commit of the running request.
uint64_t ChangeLog::recordRemote(const ChangeSet& changes) { return record(changes); }

ChangeLog::Since ChangeLog::since(uint64_t seq, ChangeGroups groups) const {
  Since out;
  if (generation(groups) <= seq) return out;
  std::shared_lock lock(historyMutex_);
  out.changed = true;
  // Some entries after seq are gone, so their rows cannot be listed; seq + 1 is the earliest
  // number the first change can have.
  if (seq < forgotten_) {
    out.allRows = true;
    out.first = seq + 1;
    return out;
  }
  const uint64_t front = history_.empty() ? seq + 1 : history_.front().seq;
  // With the front at 10 and seq 14, the walk starts at index 5, which is change 15. Comparing
  // before subtracting keeps the unsigned difference from wrapping when seq + 1 is below the
  // front.
  for (std::size_t i = seq + 1 > front ? seq + 1 - front : 0; i < history_.size(); ++i) {
    const Entry& e = history_[i];
    if (!(e.groups & groups)) continue;
    if (out.first == 0) {
      out.first = e.seq;
      out.firstAt = e.at;
    }
    if (e.allRows & groups) {
      out.allRows = true;
      out.rows.clear();
      return out;
    }
    for (std::size_t g = 0; g < std::size(kRowGroups); ++g) {
      if (groups & groupBit(kRowGroups[g])) unionInto(out.rows, e.rows[g]);
    }
    if (out.rows.size() > kMaxChangedRows) {
      out.allRows = true;
      out.rows.clear();
      return out;
    }
  }
  return out;
}

std::optional<std::chrono::steady_clock::time_point> ChangeLog::firstChangeAfter(uint64_t seq,
                                                                                 ChangeGroups groups) const {
  if (generation(groups) <= seq) return std::nullopt;
  std::shared_lock lock(historyMutex_);
  if (seq < forgotten_ || history_.empty()) return std::chrono::steady_clock::time_point{};
  const uint64_t front = history_.front().seq;
  for (std::size_t i = seq + 1 > front ? seq + 1 - front : 0; i < history_.size(); ++i) {
    if (history_[i].groups & groups) return history_[i].at;
  }
  return std::nullopt;
}

void ChangeLog::beginRequest(uint64_t writerMark) {
  // Nothing past the current number exists here to be seen, so a mark of 900 against a current 40
  // becomes 40. The final 0 forgets what the thread's previous request committed.
  requestMark = RequestMark{this, std::min(writerMark, current()), 0};
}

uint64_t ChangeLog::mustSee() const {
  if (requestMark.log != this) return 0;
  return std::max(requestMark.writerMark, requestMark.committed);
}

uint64_t ChangeLog::committedByThisRequest() const { return requestMark.log == this ? requestMark.committed : 0; }

ChangeLog::Unpublished ChangeLog::takeUnpublished() {
  std::lock_guard lock(unpublishedMutex_);
  return std::exchange(unpublished_, Unpublished());
}

void ChangeLog::giveBackUnpublished(const Unpublished& unpublished) {
  std::lock_guard lock(unpublishedMutex_);
  // Commits may have arrived since the take, so both sets are merged. An empty unpublished_
  // carries the epoch as its time, which would win as the earlier one, hence the separate test.
  if (unpublished_.changes.empty() || unpublished.firstCommitted < unpublished_.firstCommitted) {
    unpublished_.firstCommitted = unpublished.firstCommitted;
  }
  unpublished_.changes.merge(unpublished.changes);
  unpublished_.upTo = std::max(unpublished_.upTo, unpublished.upTo);
}

bool ChangeLog::waitForFeedWork(std::chrono::milliseconds timeout, std::stop_token stop) {
  std::unique_lock lock(unpublishedMutex_);
  // Yields the condition's value, so a timeout or stop with nothing to do gives false. While
  // markWaiters_ is above 0 it returns without sleeping.
  return feedWork_.wait_for(lock, stop, timeout, [&] { return !unpublished_.changes.empty() || markWaiters_ > 0; });
}

void ChangeLog::notePassed(std::string_view origin, uint64_t upTo) {
  // The origin's changes must be recorded before this call; otherwise the local number would lie
  // below them and passedMark would vouch for changes not yet here.
  const uint64_t local = current();
  {
    std::lock_guard lock(passedMutex_);
    notePassedLocked(origin, upTo, local);
  }
  passedMore_.notify_all();
}

void ChangeLog::notePassedLocked(std::string_view origin, uint64_t upTo, uint64_t local) {
  auto it = passed_.find(std::string(origin));
  if (it == passed_.end()) {
    if (passed_.size() >= kRememberedOrigins) {
      passed_.erase(std::min_element(passed_.begin(), passed_.end(),
                                     [](const auto& a, const auto& b) { return a.second.noted < b.second.noted; }));
    }
    it = passed_.emplace(std::string(origin), Passed{}).first;
  }
  Passed& passed = it->second;
  // A lower number than before moves neither mark, but a repeat can still raise local: 7 noted at
  // 20 and again at 25 answers 25.
  if (upTo >= passed.upTo) {
    passed.upTo = upTo;
    passed.local = std::max(passed.local, local);
  }
  passed.noted = ++notes_;
}

std::optional<uint64_t> ChangeLog::passedMark(std::string_view origin, uint64_t seq) const {
  std::lock_guard lock(passedMutex_);
  return passedMarkLocked(origin, seq);
}

std::optional<uint64_t> ChangeLog::passedMarkLocked(std::string_view origin, uint64_t seq) const {
  auto it = passed_.find(std::string(origin));
  if (it == passed_.end()) return current();
  const Passed& passed = it->second;
  // With upTo 7 at local 20, mark 6 also answers 20, possibly later than needed. Mark 9 answers
  // none until a note or a timeout covers it.
  if (passed.upTo >= seq) return passed.local;
  if (passed.timedOutUpTo >= seq) return std::max(passed.timedOutLocal, passed.local);
  return std::nullopt;
}

uint64_t ChangeLog::notesTaken() const {
  std::lock_guard lock(passedMutex_);
  return notes_;
}

// `seen` has to be read from notesTaken() before passedMark is checked: a note landing between the
// check and the wait then ends the wait at once.
void ChangeLog::awaitNoteAfter(uint64_t seen, std::chrono::steady_clock::time_point until, std::stop_token stop) {
  {
    std::lock_guard lock(unpublishedMutex_);
    ++markWaiters_;
  }
  feedWork_.notify_all();
  {
    std::unique_lock lock(passedMutex_);
    passedMore_.wait_until(lock, stop, until, [&] { return notes_ > seen; });
  }
  std::lock_guard lock(unpublishedMutex_);
  --markWaiters_;
}

uint64_t ChangeLog::markTimedOut(std::string_view origin, uint64_t seq) {
  std::lock_guard lock(passedMutex_);
  // The feed may have passed the mark in the meantime, and its answer then stands. An empty answer
  // also proves the origin is listed, so at() below finds it under the same lock.
  if (std::optional<uint64_t> local = passedMarkLocked(origin, seq)) return *local;
  // Kept apart from the feed's notes, which a client's number must never raise.
  Passed& passed = passed_.at(std::string(origin));
  passed.timedOutUpTo = std::max(passed.timedOutUpTo, seq);
  passed.timedOutLocal = current();
  return passed.timedOutLocal;
}

void ChangeLog::noteFeedRound() {
  lastFeedRound_.store(std::max<int64_t>(1, std::chrono::steady_clock::now().time_since_epoch().count()),
                       std::memory_order_release);
}

void ChangeLog::noteFeedStopped() { lastFeedRound_.store(0, std::memory_order_release); }

std::optional<std::chrono::steady_clock::time_point> ChangeLog::lastFeedRound() const {
  const int64_t at = lastFeedRound_.load(std::memory_order_acquire);
  if (at == 0) return std::nullopt;
  return std::chrono::steady_clock::time_point(std::chrono::steady_clock::duration(at));
}

bool ChangeLog::feedSilent() const {
  const std::optional<std::chrono::steady_clock::time_point> round = lastFeedRound();
  // Without a feed the answer is false, so a caller that cares about that case has to look at
  // lastFeedRound().
  return round && std::chrono::steady_clock::now() - *round >= kChangeFeedSilence;
}

}  // namespace vt::db
