#include "platform/http/worker_pool.h"

#include <pthread.h>

#include <algorithm>
#include <cerrno>
#include <memory>

namespace vt::http {

namespace {

// How often the watch looks at the oldest waiting task: one past its bound is refused at most
// this much later.
constexpr std::chrono::milliseconds kWatchPeriod{50};

}  // namespace

WorkerPool::WorkerPool(int threads, Limits limits)
    : limits_(std::move(limits)),
      threadCount_(std::max(threads, 1)),
      queue_(limits_.maxQueued > 0 ? limits_.maxQueued : 1024) {
  sem_init(&available_, 0, 0);
  for (int i = 0; i < threadCount_; ++i) threads_.emplace_back([this] { work(); });
  if (limits_.maxWait.count() > 0) watch_ = std::thread([this] { watch(); });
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
  {
    std::lock_guard lock(watchMutex_);  // the watch is waiting, or sees stopping_ before it waits
  }
  watchWake_.notify_all();
  if (watch_.joinable()) watch_.join();
  refuseWaiting();  // now, rather than after the running tasks
  for (int i = 0; i < threadCount_; ++i) sem_post(&available_);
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
  Queued* queued = oldest_.exchange(nullptr);
  while (queued || queue_.pop(queued)) {
    queued_.fetch_sub(1);
    std::unique_ptr<Queued> owned(queued);
    queued = nullptr;
    owned->task(Turn::Stopping);
  }
}

std::chrono::steady_clock::time_point WorkerPool::now() const { return steadyNow(limits_.clock); }

bool WorkerPool::late(std::chrono::steady_clock::time_point since) const {
  return limits_.maxWait.count() > 0 && now() - since > limits_.maxWait;
}

std::optional<std::pair<WorkerPool::Task, WorkerPool::Turn>> WorkerPool::take() {
  while (true) {
    if (aheadWaiting_.load() > 0) {
      std::lock_guard lock(aheadMutex_);
      if (!ahead_.empty()) {
        Task task = std::move(ahead_.front());
        ahead_.pop_front();
        aheadWaiting_.fetch_sub(1);
        return std::pair{std::move(task), Turn::Run};
      }
    }
    Queued* queued = oldest_.load() ? oldest_.exchange(nullptr) : nullptr;
    if (queued || queue_.pop(queued)) {
      queued_.fetch_sub(1);
      std::unique_ptr<Queued> owned(queued);
      const Turn turn = late(owned->since) ? Turn::Late : Turn::Run;
      return std::pair{std::move(owned->task), turn};
    }
    if (stopping_.load(std::memory_order_acquire)) return std::nullopt;
    // No task for this count: the watch refused one, or the task is on its way (pushed a moment
    // before its count was given, or in the watch's hands between the queue and oldest_).
    for (std::size_t spare = spareCounts_.load(); spare > 0;) {
      if (spareCounts_.compare_exchange_weak(spare, spare - 1)) return std::nullopt;
    }
    std::this_thread::yield();
  }
}

void WorkerPool::work() {
  pthread_setname_np(pthread_self(), "vt-work");
  while (true) {
    while (sem_wait(&available_) != 0 && errno == EINTR) {
    }
    if (stopping_.load(std::memory_order_acquire)) return;
    std::optional<std::pair<Task, Turn>> next = take();
    if (!next) continue;
    running_.fetch_add(1);
    next->first(next->second);
    running_.fetch_sub(1);
  }
}

void WorkerPool::watch() {
  pthread_setname_np(pthread_self(), "vt-watch");
  std::unique_lock lock(watchMutex_);
  while (!watchWake_.wait_for(lock, kWatchPeriod, [this] { return stopping_.load(); })) {
    lock.unlock();
    refuseLate();
    lock.lock();
  }
}

// While every worker is busy, refuses the waiting tasks past their bound, oldest first, and keeps
// the first one still in time in oldest_ to look at again. While a worker is free it takes the
// tasks as they come, so none is late.
void WorkerPool::refuseLate() {
  while (running_.load() >= threadCount_) {
    Queued* queued = nullptr;
    if (oldest_.load()) {
      if (!late(oldestSince_.load())) return;
      queued = oldest_.exchange(nullptr);
      if (!queued) continue;  // a worker took it meanwhile
    } else {
      if (!queue_.pop(queued)) return;
      if (!late(queued->since)) {
        oldestSince_.store(queued->since);
        oldest_.store(queued);
        return;
      }
    }
    queued_.fetch_sub(1);
    spareCounts_.fetch_add(1);  // its count stays given: the worker that takes it finds nothing
    std::unique_ptr<Queued> owned(queued);
    owned->task(Turn::Late);
  }
}

}  // namespace vt::http
