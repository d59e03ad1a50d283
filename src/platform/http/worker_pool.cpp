#include "platform/http/worker_pool.h"

#include <pthread.h>

#include <algorithm>
#include <cerrno>
#include <memory>

namespace vt::http {

WorkerPool::WorkerPool(int threads, Limits limits)
    : limits_(std::move(limits)), queue_(limits_.maxQueued > 0 ? limits_.maxQueued : 1024) {
  sem_init(&available_, 0, 0);
  for (int i = 0; i < std::max(threads, 1); ++i) threads_.emplace_back([this] { work(); });
}

WorkerPool::~WorkerPool() {
  stop();
  refuseWaiting();  // what a submit racing with stop() queued
  sem_destroy(&available_);
}

void WorkerPool::submit(Task task) {
  if (stopping_.load(std::memory_order_acquire)) return task(Turn::Stopping);
  const std::size_t waiting = queued_.fetch_add(1);
  if (limits_.maxQueued > 0 && waiting >= limits_.maxQueued) {
    queued_.fetch_sub(1);
    return task(Turn::Full);
  }
  queue_.push(
      new Queued{std::move(task), limits_.maxWait.count() > 0 ? now() : std::chrono::steady_clock::time_point{}});
  sem_post(&available_);
}

void WorkerPool::submitAhead(Task task) {
  if (stopping_.load(std::memory_order_acquire)) return task(Turn::Stopping);
  {
    std::lock_guard lock(aheadMutex_);
    ahead_.push_front(std::move(task));
    aheadWaiting_.fetch_add(1);
  }
  sem_post(&available_);
}

std::size_t WorkerPool::waiting() const { return queued_.load() + aheadWaiting_.load(); }

void WorkerPool::stop() {
  if (stopping_.exchange(true)) return;
  refuseWaiting();  // now, rather than after the running tasks
  for (std::size_t i = 0; i < threads_.size(); ++i) sem_post(&available_);
  for (std::thread& t : threads_) {
    if (t.joinable()) t.join();
  }
  threads_.clear();
  refuseWaiting();  // what a submit racing with the stop queued meanwhile
}

void WorkerPool::refuseWaiting() {
  std::deque<Task> ahead;
  {
    std::lock_guard lock(aheadMutex_);
    ahead.swap(ahead_);
    aheadWaiting_.fetch_sub(ahead.size());
  }
  for (Task& task : ahead) task(Turn::Stopping);
  Queued* queued = nullptr;
  while (queue_.pop(queued)) {
    queued_.fetch_sub(1);
    std::unique_ptr<Queued> owned(queued);
    owned->task(Turn::Stopping);
  }
}

std::chrono::steady_clock::time_point WorkerPool::now() const {
  return limits_.clock ? limits_.clock() : std::chrono::steady_clock::now();
}

// Called holding a count, so a task is queued for this thread unless stop() refused it.
std::pair<WorkerPool::Task, WorkerPool::Turn> WorkerPool::take() {
  if (aheadWaiting_.load() > 0) {
    std::lock_guard lock(aheadMutex_);
    if (!ahead_.empty()) {
      Task task = std::move(ahead_.front());
      ahead_.pop_front();
      aheadWaiting_.fetch_sub(1);
      return {std::move(task), Turn::Run};
    }
  }
  Queued* queued = nullptr;
  // The count is given after the push completes, so the queue holds this thread's task; the loop
  // only covers a pop that met another thread's at the same moment.
  while (!queue_.pop(queued)) {
    if (stopping_.load(std::memory_order_acquire)) return {Task{}, Turn::Stopping};
    std::this_thread::yield();
  }
  queued_.fetch_sub(1);
  std::unique_ptr<Queued> owned(queued);
  const bool late = limits_.maxWait.count() > 0 && now() - owned->since > limits_.maxWait;
  return {std::move(owned->task), late ? Turn::Late : Turn::Run};
}

void WorkerPool::work() {
  pthread_setname_np(pthread_self(), "vt-work");
  while (true) {
    while (sem_wait(&available_) != 0 && errno == EINTR) {
    }
    if (stopping_.load(std::memory_order_acquire)) return;
    auto [task, turn] = take();
    if (!task) return;
    task(turn);
  }
}

}  // namespace vt::http
