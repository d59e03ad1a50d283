/*
 * Runs named work on a shared executor, at once or after a delay. Delayed work sits in a
 * time-ordered queue watched by a single thread, which passes it to runInBackground when due, so
 * it then competes for the same bounded queue as immediate work. The executor is looked up at each
 * submission, so delayed work goes to the one installed when it falls due, not when it was added.
 */
#include "services/background/background_task.h"

#include <atomic>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <queue>
#include <thread>
#include <vector>

#include "platform/base/executor.h"
#include "platform/base/log.h"

namespace vt::services {

namespace {

// Atomic because it may be replaced while other threads, the timer's among them, are submitting.
std::atomic<Executor*> installedExecutor{nullptr};

Executor& fallbackExecutor() {
  // Left running at exit: its jobs may use other function-local singletons.
  static Executor* executor = new Executor("background", kBackgroundWorkers, kBackgroundQueueLimit);
  return *executor;
}

// Works waiting for their time, earliest first, on one thread that only sleeps and hands them on.
class DelayedWorks {
 public:
  using Clock = std::chrono::steady_clock;

  // The thread is started by the first accepted work, under the lock, so two callers cannot both
  // start it.
  bool add(Clock::time_point due, std::string label, std::function<void()> work) {
    {
      std::lock_guard lock(mu_);
      if (waiting_.size() >= kBackgroundQueueLimit) return false;
      waiting_.push(Delayed{due, next_++, std::move(label), std::move(work)});
      if (!thread_.joinable()) thread_ = std::thread([this] { run(); });
    }
    // The new work may be due before the one the thread is sleeping for, so it has to look at the
    // top again.
    changed_.notify_one();
    return true;
  }

 private:
  struct Delayed {
    Clock::time_point due;
    std::uint64_t order;  // equal times keep the order they were added in
    std::string label;
    std::function<void()> work;
    // With std::greater the queue keeps the smallest element on top: of works due at 5, 3 and 3,
    // the 3 added first comes out first.
    bool operator>(const Delayed& other) const { return due != other.due ? due > other.due : order > other.order; }
  };

  void run() {
    std::unique_lock lock(mu_);
    while (true) {
      if (waiting_.empty()) {
        changed_.wait(lock);
        continue;
      }
      const Clock::time_point due = waiting_.top().due;
      if (Clock::now() < due) {
        // May return early, on a new work or spuriously, so the loop reads the top and the clock
        // again instead of assuming the work is due.
        changed_.wait_until(lock, due);
        continue;
      }
      // Copied, not moved, because top() gives only const access.
      Delayed ready = waiting_.top();
      waiting_.pop();
      // Submitting and logging happen without the lock, so callers of add are not held up by them.
      lock.unlock();
      runInBackground(std::move(ready.label), std::move(ready.work));
      lock.lock();
    }
  }

  std::mutex mu_;
  std::condition_variable changed_;
  std::priority_queue<Delayed, std::vector<Delayed>, std::greater<>> waiting_;
  std::uint64_t next_ = 0;
  std::thread thread_;  // left running at exit, as the fallback executor
};

DelayedWorks& delayedWorks() {
  static DelayedWorks* works = new DelayedWorks();
  return *works;
}

}  // namespace

void useBackgroundExecutor(Executor* executor) { installedExecutor.store(executor); }

bool tryRunInBackground(std::string label, std::function<void()> work) {
  Executor* executor = installedExecutor.load();
  if (executor == nullptr) executor = &fallbackExecutor();
  // The job has its own copy of the label, since it outlives this call.
  auto job = [label, work = std::move(work)] {
    try {
      work();
    } catch (const std::exception& e) {
      logLine(label + " panic: " + e.what());
    } catch (...) {
      logLine(label + " panic: unknown exception");
    }
  };
  return executor->trySubmit(std::move(job));
}

bool runInBackground(std::string label, std::function<void()> work) {
  // The label is passed as a copy because the refusal line below still needs it.
  if (tryRunInBackground(label, std::move(work))) return true;
  logLine(label + " dropped: background queue full");
  return false;
}

bool runInBackgroundAfter(std::chrono::milliseconds delay, std::string label, std::function<void()> work) {
  auto due = std::chrono::steady_clock::now() + delay;
  if (delayedWorks().add(due, label, std::move(work))) return true;
  logLine(label + " dropped: timer queue full");
  return false;
}

}  // namespace vt::services
