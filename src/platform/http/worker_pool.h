#pragma once
// A fixed set of threads running queued tasks in order of arrival, with a bounded queue; a task
// others wait on may go before them.
#include <algorithm>
#include <condition_variable>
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

  std::mutex mutex_;
  std::condition_variable ready_;
  std::deque<Task> queue_;
  const std::size_t maxQueued_;
  bool stopping_ = false;
  std::vector<std::thread> threads_;
};

}  // namespace vt::http
