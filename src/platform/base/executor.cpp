/*
 * Runs queued jobs on a fixed set of threads. trySubmit appends under mu_ and wakes one worker;
 * workLoop takes the oldest job, runs it outside the lock and signals idle_ once nothing is queued
 * or running. Both ways of stopping set stopping_, which ends each worker when it finds the queue
 * empty.
 */
#include "platform/base/executor.h"

#include <algorithm>
#include <exception>

#include "platform/base/log.h"

namespace vt {

Executor::Executor(std::string name, int workers, std::size_t queueLimit)
    : name_(std::move(name)), queueLimit_(std::max<std::size_t>(queueLimit, 1)) {
  const int count = std::max(workers, 1);
  workers_.reserve(static_cast<std::size_t>(count));
  for (int i = 0; i < count; ++i) workers_.emplace_back(&Executor::workLoop, this);
}

Executor::~Executor() { stop(); }

bool Executor::trySubmit(Job job) {
  if (!job) return false;
  {
    std::lock_guard lock(mu_);
    if (stopping_ || queue_.size() >= queueLimit_) return false;
    queue_.push_back(std::move(job));
  }
  jobReady_.notify_one();
  return true;
}

void Executor::stop() {
  {
    std::lock_guard lock(mu_);
    stopping_ = true;
  }
  jobReady_.notify_all();
  // A worker joined by an earlier stop is no longer joinable, so a second call, such as the
  // destructor's, skips it.
  for (std::thread& worker : workers_) {
    if (worker.joinable()) worker.join();
  }
}

std::size_t Executor::stopWithin(std::chrono::milliseconds grace) {
  std::size_t dropped = 0;
  {
    std::unique_lock lock(mu_);
    stopping_ = true;
    jobReady_.notify_all();
    idle_.wait_for(lock, grace, [this] { return queue_.empty() && running_ == 0; });
    dropped = queue_.size();
    // Clearing under the same lock as the count keeps workers from taking a job already reported
    // as dropped.
    queue_.clear();
  }
  stop();
  return dropped;
}

std::size_t Executor::waiting() const {
  std::lock_guard lock(mu_);
  return queue_.size();
}

void Executor::workLoop() {
  for (;;) {
    Job job;
    {
      std::unique_lock lock(mu_);
      jobReady_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
      // Stopping drains the queue first: queued work (mail above all) is not lost at shutdown.
      if (queue_.empty()) return;
      job = std::move(queue_.front());
      queue_.pop_front();
      // Counted under the lock that removed the job, so stopWithin cannot mistake a job just taken
      // for idleness.
      ++running_;
    }
    try {
      job();
    } catch (const std::exception& e) {
      logf("[%s] job failed: %s", name_.c_str(), e.what());
    } catch (...) {
      logf("[%s] job failed: unknown exception", name_.c_str());
    }
    std::lock_guard lock(mu_);
    if (--running_ == 0 && queue_.empty()) idle_.notify_all();
  }
}

}  // namespace vt
