#pragma once
// Background indexing of uploaded zip archives: one queued run per file id at a time, at most
// a fixed number of runs at once. The queue lives only in memory; the stored index states let
// the start-up sweep find unfinished archives again, also those refused by a full queue.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <set>

#include "core/config/config_store.h"
#include "db/database.h"
#include "platform/base/executor.h"
#include "services/outside_calls/outside_calls.h"

namespace vt::services {

inline constexpr int kArchiveIndexSlots = 2;
inline constexpr std::size_t kArchiveIndexQueueLimit = 10000;

class ArchiveIndexQueue {
 public:
  using Worker = std::function<void(int64_t fileID)>;

  ArchiveIndexQueue(Worker worker, int slots);
  // Waits for every queued run to finish.
  ~ArchiveIndexQueue();
  ArchiveIndexQueue(const ArchiveIndexQueue&) = delete;
  ArchiveIndexQueue& operator=(const ArchiveIndexQueue&) = delete;

  // Queues the id unless it is below 1, already queued or running, or the queue is full or shut
  // down; whether it was queued.
  bool enqueue(int64_t fileID);
  // Takes no more ids, drops the waiting ones (their stored state still says what is left) and
  // waits for the running ones.
  void shutdown();
  bool inFlight(int64_t fileID) const;

 private:
  void run(int64_t fileID);

  Worker worker_;
  mutable std::mutex mu_;
  std::set<int64_t> inFlight_;  // waiting or running
  std::set<int64_t> running_;
  bool closed_ = false;  // shut down: queued runs end without indexing
  Executor runs_;        // last: its workers are joined before the rest goes
};

// The site's queue: each run indexes on db, with the configuration that `config` gives when the
// run starts, on places of `places` (which the queue keeps).
std::shared_ptr<ArchiveIndexQueue> makeArchiveIndexQueue(std::shared_ptr<db::Database> db, OutsideCallPlaces& places,
                                                         core::ConfigSource config);

// The queue of the running site, made and shut down by the application (a test installs its
// own). Installed here because the request path, which queues uploads and views, has no other
// way to reach it; null uninstalls.
void useArchiveIndexQueue(std::shared_ptr<ArchiveIndexQueue> queue);
// Queues one indexing of the file on the installed queue. Without one (a process that runs no
// site) nothing is queued: the stored state keeps the file for a sweep.
bool EnqueueArchiveIndex(int64_t fileID);
// Whether the installed queue holds a run of the file.
bool archiveIndexInFlight(int64_t fileID);

}  // namespace vt::services
