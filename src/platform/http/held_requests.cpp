/*
 * Parks tasks in a map by id until a handle sends them to their lane or the stop refuses them.
 * Both ways take the task out of the map under the mutex, so whichever comes first wins and the
 * other finds nothing.
 */
#include "platform/http/held_requests.h"

#include <utility>
#include <vector>

namespace vt::http {

HeldRequest::HeldRequest(HeldRequest&& other) noexcept
    : requests_(std::move(other.requests_)), id_(std::exchange(other.id_, 0)) {}

HeldRequest& HeldRequest::operator=(HeldRequest&& other) noexcept {
  if (this != &other) {
    release();
    requests_ = std::move(other.requests_);
    id_ = std::exchange(other.id_, 0);
  }
  return *this;
}

void HeldRequest::release() {
  if (!requests_) return;
  // The pointer is cleared first, so a second call, such as the destructor's, does nothing.
  std::exchange(requests_, nullptr)->release(id_);
}

HeldRequest HeldRequests::keep(const std::shared_ptr<HeldRequests>& requests, WorkerPool::Task task, WorkerPool& lane,
                               bool ahead) {
  std::unique_lock lock(requests->mutex_);
  if (requests->stopped_) {
    // The task runs without the lock, so it can call back into this object without deadlocking on
    // the non-recursive mutex; refuseAll does the same.
    lock.unlock();
    task(WorkerPool::Turn::Stopping);
    return {};
  }
  // Ids start at 1, so 0 is left to empty handles.
  const uint64_t id = ++requests->lastId_;
  requests->held_.emplace(id, Held{std::move(task), &lane, ahead});
  return HeldRequest(requests, id);
}

void HeldRequests::release(uint64_t id) {
  // Submitted under the lock: once refuseAll has taken it, no lane is touched again, so the lanes
  // may stop and go.
  std::lock_guard lock(mutex_);
  auto it = held_.find(id);
  if (it == held_.end()) return;
  Held held = std::move(it->second);
  held_.erase(it);
  if (held.ahead) return held.lane->submitAhead(std::move(held.task));
  held.lane->submit(std::move(held.task));
}

void HeldRequests::refuseAll() {
  std::vector<WorkerPool::Task> refused;
  {
    std::lock_guard lock(mutex_);
    stopped_ = true;
    for (auto& [id, held] : held_) refused.push_back(std::move(held.task));
    held_.clear();
  }
  for (WorkerPool::Task& task : refused) task(WorkerPool::Turn::Stopping);
}

std::size_t HeldRequests::size() const {
  std::lock_guard lock(mutex_);
  return held_.size();
}

}  // namespace vt::http
