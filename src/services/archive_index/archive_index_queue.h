#pragma once
// Background indexing of uploaded zip archives: one queued run per file id at a time, at most
// a fixed number of runs at once. The queue lives only in memory; the stored index states let
// the start-up sweep find unfinished archives again.
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

namespace vt {

inline constexpr int kArchiveIndexSlots = 2;

class ArchiveIndexQueue {
 public:
  using Worker = std::function<void(int64_t fileID)>;

  ArchiveIndexQueue(Worker worker, int slots);
  // Waits for every queued run to finish.
  ~ArchiveIndexQueue();
  ArchiveIndexQueue(const ArchiveIndexQueue&) = delete;
  ArchiveIndexQueue& operator=(const ArchiveIndexQueue&) = delete;

  // Queues the id unless it is below 1 or already queued or running; whether it was queued.
  bool enqueue(int64_t fileID);
  bool inFlight(int64_t fileID) const;

 private:
  void runSlot(std::size_t slot);

  Worker worker_;
  mutable std::mutex mu_;
  std::set<int64_t> inFlight_;  // waiting or running
  std::deque<int64_t> waiting_;
  std::vector<std::thread> threads_;  // one per slot; a finished one is joined before reuse
  std::vector<bool> busy_;
};

// The process-wide queue, whose runs call runArchiveIndex; created on first use, never ended.
ArchiveIndexQueue& processArchiveIndexQueue();

// Queues one indexing of the file on the process-wide queue.
void EnqueueArchiveIndex(int64_t fileID);

}  // namespace vt
