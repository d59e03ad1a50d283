#pragma once
// A fixed set of threads running queued tasks in order of arrival, with a bounded queue and a
// bounded wait in it; a task others wait on may go before them.
//
// The I/O threads hand every request to this pool, so submitting must never wait for a worker: a
// queue behind one lock did, whenever the worker holding it had been preempted on a busy machine
// (the I/O thread then slept until that worker ran again, and so did the files and kept pages it
// answers). Tasks go through a lock-free queue and a count of them that workers sleep on.
#include <semaphore.h>

#include <atomic>
#include <boost/lockfree/queue.hpp>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>
#include <vector>

#include "platform/base/steady_clock.h"

namespace vt::http {

class WorkerPool {
 public:
  // Why a task is called. Every task handed to the pool is called exactly once, with one of these;
  // only Run asks it to do its work, the others to refuse it at once.
  enum class Turn {
    Run,       // on a worker, in time
    Full,      // on the submitting thread, at once: maxQueued tasks wait already
    Late,      // it waited longer than maxWait: on the pool's watch thread at that moment while
               // every worker is busy, else on the worker that takes it
    Stopping,  // the pool stops: on the stopping thread for a task still waiting, on the submitting
               // thread for one submitted after
  };
  using Task = std::move_only_function<void(Turn)>;
  using Clock = SteadyClock;

  struct Limits {
    std::size_t maxQueued = 0;             // tasks that may wait for a thread (0: no bound)
    std::chrono::milliseconds maxWait{0};  // the longest a task waits before it is Late (0: no bound)
    Clock clock;                           // what the wait is measured by; unset: steady_clock
  };

  WorkerPool(int threads, Limits limits);
  ~WorkerPool();  // stop()
  WorkerPool(const WorkerPool&) = delete;
  WorkerPool& operator=(const WorkerPool&) = delete;

  void submit(Task task);
  // Queues the task before those waiting, also when maxQueued of them wait, and never makes it
  // Late: work the others wait on (a renewal of what they are served), which its caller sends
  // only now and then.
  void submitAhead(Task task);
  // Tasks waiting for a thread, for tests and diagnostics.
  std::size_t waiting() const;
  // Calls the waiting tasks with Stopping at once, lets running tasks finish and joins the threads.
  void stop();

 private:
  struct Queued {
    Task task;
    std::chrono::steady_clock::time_point since;
  };

  void work();
  // Called holding a count: the task it stands for and why it is called; none when the count was
  // one of a task the watch refused, or stop() refused the task.
  std::optional<std::pair<Task, Turn>> take();
  void watch();
  void refuseLate();
  void refuseWaiting();
  std::chrono::steady_clock::time_point now() const;
  bool late(std::chrono::steady_clock::time_point since) const;

  const Limits limits_;
  const int threadCount_;
  std::atomic<bool> stopping_ = false;
  std::atomic<std::size_t> queued_ = 0;  // tasks in queue_ and oldest_
  boost::lockfree::queue<Queued*> queue_;
  // Rare, so a lock is cheap here; aheadWaiting_ spares the workers the lock while it is empty.
  std::mutex aheadMutex_;
  std::deque<Task> ahead_;
  std::atomic<std::size_t> aheadWaiting_ = 0;
  // One count per queued task (and one per thread at stop): a worker takes a task only after
  // taking a count, so it finds one unless stop() refused it meanwhile, or the watch did
  // (spareCounts_).
  sem_t available_;
  std::vector<std::thread> threads_;

  // While every worker is busy, a task past its bound would wait for one to come free (the
  // length of a whole request) only to be refused: the watch refuses it at its bound instead. It
  // keeps the oldest waiting task out of the queue, in oldest_ (workers take it first), so that it
  // knows when that task is due; only the watch puts a task there.
  std::atomic<int> running_ = 0;  // workers running a task
  std::atomic<Queued*> oldest_ = nullptr;
  std::atomic<std::chrono::steady_clock::time_point> oldestSince_{};
  std::atomic<std::size_t> spareCounts_ = 0;  // counts left by the tasks the watch refused
  std::mutex watchMutex_;
  std::condition_variable watchWake_;  // at stop
  std::thread watch_;
};

}  // namespace vt::http
