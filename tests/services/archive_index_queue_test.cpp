// The in-memory indexing queue: one run per file id at a time, at most two runs at once.
#include "services/archive_index/archive_index_queue.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <mutex>
#include <stdexcept>
#include <thread>

#include "support/eventually.h"

namespace vt::services {
namespace {

// A worker that holds each run until the test releases it, recording what ran and how many
// runs overlapped.
class GatedWorker {
 public:
  void operator()(int64_t fileID) {
    std::unique_lock lock(mu_);
    ++started_[fileID];
    maxRunning_ = std::max(maxRunning_, ++running_);
    changed_.notify_all();
    changed_.wait(lock, [&] { return released_.contains(fileID) || releaseAll_; });
    released_.erase(fileID);
    --running_;
    ++finished_;
    changed_.notify_all();
  }
  void release(int64_t fileID) {
    std::lock_guard lock(mu_);
    released_.insert({fileID, true});
    changed_.notify_all();
  }
  void releaseAll() {
    std::lock_guard lock(mu_);
    releaseAll_ = true;
    changed_.notify_all();
  }
  bool waitFor(const std::function<bool()>& done) {
    std::unique_lock lock(mu_);
    return changed_.wait_for(lock, test::kWaitLimit, done);
  }
  int running() {
    std::lock_guard lock(mu_);
    return running_;
  }
  int started(int64_t id) {
    std::lock_guard lock(mu_);
    return started_[id];
  }

  std::mutex mu_;
  std::condition_variable changed_;
  std::map<int64_t, int> started_;
  std::map<int64_t, bool> released_;
  bool releaseAll_ = false;
  int running_ = 0, maxRunning_ = 0, finished_ = 0;
};

TEST(ArchiveIndexQueue, RefusesIdsBelowOne) {
  GatedWorker worker;
  ArchiveIndexQueue queue([&](int64_t id) { worker(id); }, kArchiveIndexSlots);
  EXPECT_FALSE(queue.enqueue(0));
  EXPECT_FALSE(queue.enqueue(-4));
  EXPECT_FALSE(queue.inFlight(0));
}

TEST(ArchiveIndexQueue, AtMostTwoRunsAndAWaitingIdCountsAsInFlight) {
  GatedWorker worker;
  {
    ArchiveIndexQueue queue([&](int64_t id) { worker(id); }, kArchiveIndexSlots);
    ASSERT_TRUE(queue.enqueue(1));
    ASSERT_TRUE(queue.enqueue(2));
    ASSERT_TRUE(queue.enqueue(3));
    ASSERT_TRUE(worker.waitFor([&] { return worker.running_ == 2; }));
    // Never a third at once, while the test lasts: maxRunning_ below.
    EXPECT_EQ(worker.started(3), 0);
    EXPECT_TRUE(queue.inFlight(3)) << "a file waiting for a slot is in flight";
    EXPECT_FALSE(queue.enqueue(3)) << "queued twice while waiting";
    EXPECT_FALSE(queue.enqueue(1)) << "queued twice while running";

    worker.release(1);
    ASSERT_TRUE(worker.waitFor([&] { return worker.started_[3] == 1; }));
    ASSERT_TRUE(worker.waitFor([&] { return worker.finished_ == 1; }));
    EXPECT_FALSE(queue.inFlight(1));
    EXPECT_TRUE(queue.enqueue(1)) << "a finished file may be queued again";
    worker.releaseAll();
  }
  EXPECT_EQ(worker.maxRunning_, 2);
  EXPECT_EQ(worker.finished_, 4);
  EXPECT_EQ(worker.started_[1], 2);
  EXPECT_EQ(worker.started_[2], 1);
  EXPECT_EQ(worker.started_[3], 1);
}

// At shutdown the running ids finish, the waiting ones are dropped (the start-up sweep finds them
// again by their stored state) and nothing new is taken.
TEST(ArchiveIndexQueue, ShutdownFinishesRunningIdsAndDropsWaitingOnes) {
  GatedWorker worker;
  ArchiveIndexQueue queue([&](int64_t id) { worker(id); }, kArchiveIndexSlots);
  for (int64_t id : {1, 2, 3}) ASSERT_TRUE(queue.enqueue(id));
  ASSERT_TRUE(worker.waitFor([&] { return worker.running_ == 2; }));
  std::thread stopper([&] { queue.shutdown(); });
  // Dropped while the two runs still hold their slots.
  EXPECT_TRUE(test::eventually([&] { return !queue.inFlight(3); })) << "the waiting id is dropped at once";
  EXPECT_EQ(worker.running(), 2);
  EXPECT_FALSE(queue.enqueue(4));
  worker.releaseAll();
  stopper.join();
  EXPECT_EQ(worker.finished_, 2);
  EXPECT_EQ(worker.started(3), 0);
  EXPECT_FALSE(queue.inFlight(1));
  EXPECT_FALSE(queue.inFlight(2));
}

TEST(ArchiveIndexQueue, AThrowingRunFreesItsSlotAndId) {
  std::atomic<int> runs{0};
  {
    ArchiveIndexQueue queue(
        [&](int64_t) {
          ++runs;
          throw std::runtime_error("boom");
        },
        kArchiveIndexSlots);
    ASSERT_TRUE(queue.enqueue(7));
    EXPECT_TRUE(test::eventually([&] { return !queue.inFlight(7); }));
    EXPECT_TRUE(queue.enqueue(7));
  }
  EXPECT_EQ(runs.load(), 2);
}

TEST(ArchiveIndexQueue, ABurstRunsEveryIdOnceOnTwoThreads) {
  std::mutex mu;
  std::map<int64_t, int> seen;
  {
    ArchiveIndexQueue queue(
        [&](int64_t id) {
          std::lock_guard lock(mu);
          ++seen[id];
        },
        kArchiveIndexSlots);
    for (int64_t id = 1; id <= 200; ++id) queue.enqueue(id);
  }
  ASSERT_EQ(seen.size(), 200u);
  for (const auto& [id, n] : seen) EXPECT_EQ(n, 1) << id;
}

}  // namespace
}  // namespace vt::services
