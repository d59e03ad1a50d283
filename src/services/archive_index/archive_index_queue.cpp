#include "services/archive_index/archive_index_queue.h"

#include <exception>

#include "platform/base/log.h"
#include "services/archive_index/archive_index_worker.h"

namespace vt {

ArchiveIndexQueue::ArchiveIndexQueue(Worker worker, int slots)
    : worker_(std::move(worker)), runs_("archive_index", slots, kArchiveIndexQueueLimit) {}

ArchiveIndexQueue::~ArchiveIndexQueue() { runs_.stop(); }

bool ArchiveIndexQueue::enqueue(int64_t fileID) {
  if (fileID < 1) return false;
  {
    std::lock_guard lock(mu_);
    if (closed_ || !inFlight_.insert(fileID).second) return false;
  }
  if (runs_.trySubmit([this, fileID] { run(fileID); })) return true;
  logf("[archive_index] file_id=%lld not queued: queue full", static_cast<long long>(fileID));
  std::lock_guard lock(mu_);
  inFlight_.erase(fileID);
  return false;
}

void ArchiveIndexQueue::shutdown() {
  {
    std::lock_guard lock(mu_);
    closed_ = true;
    inFlight_ = running_;
  }
  runs_.stop();
}

bool ArchiveIndexQueue::inFlight(int64_t fileID) const {
  std::lock_guard lock(mu_);
  return inFlight_.contains(fileID);
}

void ArchiveIndexQueue::run(int64_t fileID) {
  {
    // After a shutdown the queued runs only empty the queue: the stored states keep what is left.
    std::lock_guard lock(mu_);
    if (closed_) return;
    running_.insert(fileID);
  }
  try {
    worker_(fileID);
  } catch (const std::exception& e) {
    logf("[archive_index] file_id=%lld panic: %s", static_cast<long long>(fileID), e.what());
  } catch (...) {
    logf("[archive_index] file_id=%lld panic", static_cast<long long>(fileID));
  }
  std::lock_guard lock(mu_);
  running_.erase(fileID);
  inFlight_.erase(fileID);
}

ArchiveIndexQueue& processArchiveIndexQueue() {
  static ArchiveIndexQueue* queue =
      new ArchiveIndexQueue([](int64_t fileID) { logIfFailed(runArchiveIndex(fileID), "[archive_index] run"); },
                            kArchiveIndexSlots);
  return *queue;
}

void EnqueueArchiveIndex(int64_t fileID) { processArchiveIndexQueue().enqueue(fileID); }

}  // namespace vt
