#include "services/archive_index/archive_index_queue.h"

#include <exception>

#include "platform/base/log.h"
#include "services/archive_index/archive_index_worker.h"

namespace vt {

ArchiveIndexQueue::ArchiveIndexQueue(Worker worker, int slots)
    : worker_(std::move(worker)), threads_(slots > 0 ? slots : 1), busy_(threads_.size(), false) {}

ArchiveIndexQueue::~ArchiveIndexQueue() {
  for (std::thread& t : threads_) {
    if (t.joinable()) t.join();
  }
}

bool ArchiveIndexQueue::enqueue(int64_t fileID) {
  if (fileID < 1) return false;
  std::lock_guard lock(mu_);
  if (!inFlight_.insert(fileID).second) return false;
  waiting_.push_back(fileID);
  for (std::size_t slot = 0; slot < threads_.size(); ++slot) {
    if (busy_[slot]) continue;
    // The thread that last held this slot has cleared its flag as its final step: joining it
    // is immediate.
    if (threads_[slot].joinable()) threads_[slot].join();
    busy_[slot] = true;
    threads_[slot] = std::thread(&ArchiveIndexQueue::runSlot, this, slot);
    break;
  }
  return true;
}

bool ArchiveIndexQueue::inFlight(int64_t fileID) const {
  std::lock_guard lock(mu_);
  return inFlight_.contains(fileID);
}

void ArchiveIndexQueue::runSlot(std::size_t slot) {
  std::unique_lock lock(mu_);
  while (!waiting_.empty()) {
    int64_t fileID = waiting_.front();
    waiting_.pop_front();
    lock.unlock();
    try {
      worker_(fileID);
    } catch (const std::exception& e) {
      logf("[archive_index] file_id=%lld panic: %s", static_cast<long long>(fileID), e.what());
    } catch (...) {
      logf("[archive_index] file_id=%lld panic", static_cast<long long>(fileID));
    }
    lock.lock();
    inFlight_.erase(fileID);
  }
  busy_[slot] = false;
}

ArchiveIndexQueue& processArchiveIndexQueue() {
  static ArchiveIndexQueue* queue =
      new ArchiveIndexQueue([](int64_t fileID) { (void)runArchiveIndex(fileID); }, kArchiveIndexSlots);
  return *queue;
}

void EnqueueArchiveIndex(int64_t fileID) { processArchiveIndexQueue().enqueue(fileID); }

}  // namespace vt
