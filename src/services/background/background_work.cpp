/*
 * Owns a bounded executor and a timer thread that feeds it. runAfter puts work in a time-ordered
 * queue; the timer takes out what is due and passes it to run, the same entry that immediate work
 * uses. The mutex guards that queue, its order counter and the stop flag, and the condition
 * variable wakes the timer when one of them or the clock changes. stop ends the timer first and
 * the executor second.
 */
#include "services/background/background_work.h"

#include <exception>
#include <utility>

#include "platform/base/log.h"

namespace vt::services {

// The timer starts here and uses the mutex, queue and flag at once, so timer_ has to stay the last
// member declared.
BackgroundWork::BackgroundWork(int workers, std::size_t queueLimit, Clock clock)
    : clock_(std::move(clock)), executor_("background", workers, queueLimit), timer_(&BackgroundWork::runTimer, this) {}

BackgroundWork::~BackgroundWork() { stop(std::chrono::milliseconds(0)); }

bool BackgroundWork::tryRun(std::string label, std::function<void()> work) {
  return executor_.trySubmit([label = std::move(label), work = std::move(work)] {
    try {
      work();
    } catch (const std::exception& e) {
      logLine(label + " panic: " + e.what());
    } catch (...) {
      logLine(label + " panic: unknown exception");
    }
  });
}

bool BackgroundWork::run(std::string label, std::function<void()> work) {
  if (tryRun(label, std::move(work))) return true;
  logLine(label + " dropped: background queue full");
  return false;
}

bool BackgroundWork::runAfter(std::chrono::milliseconds delay, std::string label, std::function<void()> work) {
  bool stopping = false;
  {
    std::lock_guard lock(mu_);
    stopping = stopping_;
    // The delayed queue is bounded by the constant, not by the queueLimit given to the
    // constructor.
    if (!stopping && delayed_.size() < kBackgroundQueueLimit) {
      delayed_.push(Delayed{now() + delay, nextOrder_++, std::move(label), std::move(work)});
      changed_.notify_one();
      return true;
    }
  }
  // Logged after the lock is released. The label is still whole here, as it is moved away only
  // when the work is accepted.
  logLine(label + (stopping ? " dropped: background work stopped" : " dropped: timer queue full"));
  return false;
}

// Passing through the mutex closes the gap between the timer's reading of the clock and its wait;
// without it the notification could fall in between and be lost.
void BackgroundWork::clockMoved() {
  {
    std::lock_guard lock(mu_);  // the timer is waiting, or reads the clock after this
  }
  changed_.notify_one();
}

std::chrono::steady_clock::time_point BackgroundWork::now() const { return steadyNow(clock_); }

void BackgroundWork::stop(std::chrono::milliseconds grace) {
  std::size_t notDue = 0;
  {
    std::lock_guard lock(mu_);
    // Also keeps the destructor from joining the timer again after an explicit stop.
    if (stopping_) return;
    stopping_ = true;
    notDue = delayed_.size();
    delayed_ = {};
  }
  changed_.notify_one();
  // The timer may be inside run at this moment, so it has to be finished before the executor is
  // stopped.
  timer_.join();
  if (notDue > 0) logf("[background] %zu works not yet due dropped at stop", notDue);
  if (std::size_t dropped = executor_.stopWithin(grace); dropped > 0) {
    logf("[background] %zu background tasks dropped at stop", dropped);
  }
}

void BackgroundWork::runTimer() {
  std::unique_lock lock(mu_);
  while (!stopping_) {
    if (delayed_.empty()) {
      changed_.wait(lock);
      continue;
    }
    const std::chrono::steady_clock::time_point due = delayed_.top().due;
    if (const auto left = due - now(); left > std::chrono::steady_clock::duration::zero()) {
      // Waits for the remaining time and not until due, since due is measured by clock_, which
      // need not follow the real steady clock.
      changed_.wait_for(lock, left);
      continue;
    }
    Delayed ready = delayed_.top();
    delayed_.pop();
    // Released because run takes the executor's path and may log, while running works may call
    // runAfter, which needs this mutex.
    lock.unlock();
    run(std::move(ready.label), std::move(ready.work));
    lock.lock();
  }
}

}  // namespace vt::services
