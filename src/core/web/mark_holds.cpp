/*
 * Keeps requests waiting on one thread until the change feed has passed their mark or their time
 * is up. holdFor decides whether a request needs a hold and returns the callable that hands it to
 * keep, which queues it for watch. Destroying an http::HeldRequest lets its request go on, so
 * dropping one is how it is released.
 */
#include "core/web/mark_holds.h"

#include <optional>
#include <utility>
#include <vector>

namespace vt::core {

MarkHolds::MarkHolds(std::shared_ptr<db::ChangeLog> changes, MarkHoldBounds bounds)
    : changes_(std::move(changes)), bounds_(bounds), watch_([this](std::stop_token stop) { watch(stop); }) {}

MarkHolds::~MarkHolds() {
  watch_.request_stop();
  if (watch_.joinable()) watch_.join();
}

http::Hold MarkHolds::holdFor(const http::Request& req) {
  std::optional<WriterMark> mark = signedWriterMarkOf(req);
  if (!mark || mark->origin == changes_->origin() || changes_->passedMark(mark->origin, mark->seq)) return {};
  return
      [this, mark = std::move(*mark)](http::HeldRequest request) mutable { keep(std::move(mark), std::move(request)); };
}

void MarkHolds::keep(WriterMark mark, http::HeldRequest request) {
  std::lock_guard lock(mutex_);
  // Checked again under the lock the watch scans under: a note the feed took before this is seen
  // here, one after it wakes the watch.
  if (held_.size() >= bounds_.total || changes_->passedMark(mark.origin, mark.seq)) return;
  // Each entry gets the same wait, counted from a clock read under the lock, so the list stays
  // sorted by due time. The watch relies on this when it takes the front's as its next deadline.
  held_.push_back(Held{std::move(mark), std::chrono::steady_clock::now() + bounds_.wait, std::move(request)});
  added_.notify_one();
}

std::size_t MarkHolds::held() const {
  std::lock_guard lock(mutex_);
  return held_.size();
}

void MarkHolds::watch(std::stop_token stop) {
  std::unique_lock lock(mutex_);
  while (!stop.stop_requested()) {
    if (held_.empty()) {
      added_.wait(lock, stop, [&] { return !held_.empty(); });
      continue;
    }
    // Read before the scan: a note that arrives during it moves the count past `seen`, so
    // awaitNoteAfter does not sleep through it.
    const uint64_t seen = changes_->notesTaken();
    const auto now = std::chrono::steady_clock::now();
    std::vector<http::HeldRequest> released;
    for (auto it = held_.begin(); it != held_.end();) {
      const WriterMark& mark = it->mark;
      const bool passed = changes_->passedMark(mark.origin, mark.seq).has_value();
      if (!passed && it->due > now) {
        ++it;
        continue;
      }
      if (!passed) changes_->markTimedOut(mark.origin, mark.seq);
      released.push_back(std::move(it->request));
      it = held_.erase(it);
    }
    const std::optional<std::chrono::steady_clock::time_point> until =
        held_.empty() ? std::nullopt : std::optional(held_.front().due);
    // Unlocked for the release and the wait, since keep and held would otherwise block until the
    // wait ends.
    lock.unlock();
    released.clear();  // each goes on to its lane
    if (until) changes_->awaitNoteAfter(seen, *until, stop);
    lock.lock();
  }
  std::list<Held> left = std::move(held_);
  lock.unlock();
  // `left` goes here: each request goes on to its lane.
}

}  // namespace vt::core
