#include "platform/http/worker_pool.h"

#include <pthread.h>

#include <algorithm>
#include <cerrno>
#include <memory>

namespace vt::http {

WorkerPool::WorkerPool(int threads, std::size_t maxQueued)
    : maxQueued_(maxQueued), queue_(maxQueued > 0 ? maxQueued : 1024) {
  sem_init(&available_, 0, 0);
  for (int i = 0; i < std::max(threads, 1); ++i) threads_.emplace_back([this] { work(); });
}

WorkerPool::~WorkerPool() {
  stop();
  dropQueued();  // what a submit racing with stop() queued
  sem_destroy(&available_);
}

bool WorkerPool::submit(Task task) {
  if (stopping_.load(std::memory_order_acquire)) return false;
  const std::size_t waiting = queued_.fetch_add(1);
  if (maxQueued_ > 0 && waiting >= maxQueued_) {
    queued_.fetch_sub(1);
    return false;
  }
  queue_.push(new Task(std::move(task)));
  sem_post(&available_);
  return true;
}

bool WorkerPool::submitAhead(Task task) {
  if (stopping_.load(std::memory_order_acquire)) return false;
  {
    std::lock_guard lock(aheadMutex_);
    ahead_.push_front(std::move(task));
    aheadWaiting_.fetch_add(1);
  }
  sem_post(&available_);
  return true;
}

void WorkerPool::stop() {
  if (stopping_.exchange(true)) return;
  for (std::size_t i = 0; i < threads_.size(); ++i) sem_post(&available_);
  for (std::thread& t : threads_) {
    if (t.joinable()) t.join();
  }
  threads_.clear();
  dropQueued();
}

void WorkerPool::dropQueued() {
  Task* task = nullptr;
  while (queue_.pop(task)) delete task;
  std::lock_guard lock(aheadMutex_);
  ahead_.clear();
}

// Called holding a count, so a task is queued for this thread.
WorkerPool::Task WorkerPool::take() {
  if (aheadWaiting_.load() > 0) {
    std::lock_guard lock(aheadMutex_);
    if (!ahead_.empty()) {
      Task task = std::move(ahead_.front());
      ahead_.pop_front();
      aheadWaiting_.fetch_sub(1);
      return task;
    }
  }
  Task* queued = nullptr;
  // The count is given after the push completes, so the queue holds this thread's task; the loop
  // only covers a pop that met another thread's at the same moment.
  while (!queue_.pop(queued)) std::this_thread::yield();
  queued_.fetch_sub(1);
  std::unique_ptr<Task> owned(queued);
  return std::move(*owned);
}

void WorkerPool::work() {
  pthread_setname_np(pthread_self(), "vt-work");
  while (true) {
    while (sem_wait(&available_) != 0 && errno == EINTR) {
    }
    if (stopping_.load(std::memory_order_acquire)) return;
    Task task = take();
    task();
  }
}

}  // namespace vt::http
