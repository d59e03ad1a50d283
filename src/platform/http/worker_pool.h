#pragma once
// A fixed set of threads running queued tasks in order of arrival, with a bounded queue; a task
// others wait on may go before them.
//
// The I/O threads hand every request to this pool, so submitting must never wait for a worker: a
// queue behind one lock did, whenever the worker holding it had been preempted on a busy machine
// (the I/O thread then slept until that worker ran again, and so did the files and kept pages it
// answers). Tasks go through a lock-free queue and a count of them that workers sleep on.
#include <semaphore.h>

#include <atomic>
#include <boost/lockfree/queue.hpp>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace vt::http {

class WorkerPool {
 public:
  using Task = std::move_only_function<void()>;

  // maxQueued: tasks that may wait for a thread (0: no bound).
  WorkerPool(int threads, std::size_t maxQueued);
  ~WorkerPool();  // stop()
  WorkerPool(const WorkerPool&) = delete;
  WorkerPool& operator=(const WorkerPool&) = delete;

  // False (the task dropped) when maxQueued tasks already wait, or after stop().
  [[nodiscard]] bool submit(Task task);
  // Queues the task before those waiting, also when maxQueued of them wait: work the others wait
  // on (a renewal of what they are served), which its caller sends only now and then.
  [[nodiscard]] bool submitAhead(Task task);
  // Lets running tasks finish, drops queued ones and joins the threads.
  void stop();

 private:
  void work();
  Task take();
  void dropQueued();

  const std::size_t maxQueued_;
  std::atomic<bool> stopping_ = false;
  std::atomic<std::size_t> queued_ = 0;  // tasks in queue_
  boost::lockfree::queue<Task*> queue_;
  // Rare, so a lock is cheap here; aheadWaiting_ spares the workers the lock while it is empty.
  std::mutex aheadMutex_;
  std::deque<Task> ahead_;
  std::atomic<std::size_t> aheadWaiting_ = 0;
  // One count per queued task (and one per thread at stop): a worker takes a task only after
  // taking a count, so it finds one.
  sem_t available_;
  std::vector<std::thread> threads_;
};

}  // namespace vt::http
