/*
 * Runs archive indexing on background workers and keeps a file from being queued twice. An id
 * enters inFlight_ when it is accepted, joins running_ when its run starts and leaves both when
 * the run ends; one mutex guards the two sets and the closed flag. The free functions reach the
 * queue through a process-wide pointer that has a mutex of its own.
 */
#include "services/archive_index/archive_index_queue.h"

#include <exception>

#include "platform/base/log.h"
#include "services/archive_index/archive_index_worker.h"

namespace vt::services {

using namespace db;
using namespace vt::core;

ArchiveIndexQueue::ArchiveIndexQueue(Worker worker, int slots)
    : worker_(std::move(worker)), runs_("archive_index", slots, kArchiveIndexQueueLimit) {}

// Unlike shutdown(), this leaves closed_ unset, so waiting runs still do their indexing.
ArchiveIndexQueue::~ArchiveIndexQueue() { runs_.stop(); }

bool ArchiveIndexQueue::enqueue(int64_t fileID) {
  if (fileID < 1) return false;
  {
    std::lock_guard lock(mu_);
    // The id is recorded before the run is submitted: a quick run could otherwise finish and erase
    // it first, leaving the id in the set and blocking later requests for the file.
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
    // Waiting ids are dropped here because their runs return early without erasing anything.
    inFlight_ = running_;
  }
  // Called without the lock, since the running ones need it to record their end before they can be
  // waited for.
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
  // Exceptions stop here so that the id is always erased below; otherwise the file could not be
  // queued again in this process.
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

std::shared_ptr<ArchiveIndexQueue> makeArchiveIndexQueue(std::shared_ptr<Database> db, OutsideCallPlaces& places,
                                                         ConfigSource config) {
  // The places object must already be owned by a shared_ptr, or shared_from_this() throws. With no
  // config source the run gets a null configuration.
  return std::make_shared<ArchiveIndexQueue>(
      [db = std::move(db), places = places.shared_from_this(), config = std::move(config)](int64_t fileID) {
        std::shared_ptr<const Config> current = config ? config() : nullptr;
        logIfFailed(runArchiveIndex(*db, *places, current.get(), fileID), "[archive_index] run");
      },
      kArchiveIndexSlots);
}

namespace {

std::mutex installedMu;
std::shared_ptr<ArchiveIndexQueue> installed;

// Returns a copy of the pointer, so the queue stays alive for the caller even if another thread
// uninstalls it meanwhile.
std::shared_ptr<ArchiveIndexQueue> installedQueue() {
  std::lock_guard lock(installedMu);
  return installed;
}

}  // namespace

void useArchiveIndexQueue(std::shared_ptr<ArchiveIndexQueue> queue) {
  std::lock_guard lock(installedMu);
  installed = std::move(queue);
}

bool EnqueueArchiveIndex(int64_t fileID) {
  std::shared_ptr<ArchiveIndexQueue> queue = installedQueue();
  if (!queue) {
    logf("[archive_index] file_id=%lld not queued: no indexing queue", static_cast<long long>(fileID));
    return false;
  }
  return queue->enqueue(fileID);
}

bool archiveIndexInFlight(int64_t fileID) {
  std::shared_ptr<ArchiveIndexQueue> queue = installedQueue();
  return queue && queue->inFlight(fileID);
}

}  // namespace vt::services
