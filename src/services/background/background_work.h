#pragma once
// The site's work that must not hold up a request (mail, AI jobs, hub requests, sweeps): a bounded
// executor, so that a burst cannot start threads without limit, and one timer thread for work due
// later. The App makes one and stops it; a test makes its own. Nothing here is process-wide.
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <queue>
#include <string>
#include <thread>
#include <vector>

#include "platform/base/executor.h"
#include "platform/base/steady_clock.h"

namespace vt::services {

// Mail waits on SMTP servers and the back-office alert waits for the browser's details: a few
// workers keep a slow server from holding up everything else.
inline constexpr int kBackgroundWorkers = 4;
inline constexpr std::size_t kBackgroundQueueLimit = 256;

class BackgroundWork {
 public:
  // What the timer measures due times by; unset: the steady clock. A clock that moves only when a
  // test moves it is followed by a call to clockMoved() after each move.
  using Clock = SteadyClock;

  explicit BackgroundWork(int workers = kBackgroundWorkers, std::size_t queueLimit = kBackgroundQueueLimit,
                          Clock clock = {});
  ~BackgroundWork();  // stop(0)
  BackgroundWork(const BackgroundWork&) = delete;
  BackgroundWork& operator=(const BackgroundWork&) = delete;

  // Queues work on the executor. label names it in the log: an exception escaping it is logged
  // as "<label> panic: <text>" and never ends the process; a work refused because the queue is
  // full (or the executor stopped) is logged as "<label> dropped: background queue full".
  // Whether it was queued.
  bool run(std::string label, std::function<void()> work);
  // The same without the log line on a refusal, for callers that keep the work and try again.
  bool tryRun(std::string label, std::function<void()> work);
  // The same after a delay, which no worker spends waiting: the timer thread hands the work to
  // the executor when it is due. At most kBackgroundQueueLimit works wait for their time; a work
  // refused then is logged as "<label> dropped: timer queue full" (after the stop, "...: background
  // work stopped"). Whether it was put in line.
  bool runAfter(std::chrono::milliseconds delay, std::string label, std::function<void()> work);
  // Has the timer look at the clock again now: work that came due by the move is handed on.
  void clockMoved();

  // Ends the timer (works not yet due are dropped, and counted in the log), refuses new work,
  // lets the queued work run for up to `grace` (the rest is dropped and counted), waits for the
  // running work and joins every thread. Idempotent; never called from a work of its own.
  void stop(std::chrono::milliseconds grace);

 private:
  struct Delayed {
    std::chrono::steady_clock::time_point due;
    uint64_t order;  // equal times keep the order they were added in
    std::string label;
    std::function<void()> work;
    bool operator>(const Delayed& other) const { return due != other.due ? due > other.due : order > other.order; }
  };
  void runTimer();
  std::chrono::steady_clock::time_point now() const;

  const Clock clock_;
  Executor executor_;
  std::mutex mu_;
  std::condition_variable changed_;
  std::priority_queue<Delayed, std::vector<Delayed>, std::greater<>> delayed_;
  uint64_t nextOrder_ = 0;
  bool stopping_ = false;
  std::thread timer_;
};

}  // namespace vt::services
