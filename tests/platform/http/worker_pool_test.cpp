#include "platform/http/worker_pool.h"

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <mutex>
#include <thread>
#include <vector>

namespace vt::http {
namespace {

// Holds the pool's only thread until released, so that what is submitted meanwhile waits.
class HeldWorker {
 public:
  explicit HeldWorker(WorkerPool& pool) {
    EXPECT_TRUE(pool.submit([this] {
      started_.set_value();
      release_.get_future().wait();
    }));
    started_.get_future().wait();
  }
  void release() { release_.set_value(); }

 private:
  std::promise<void> started_;
  std::promise<void> release_;
};

TEST(WorkerPoolTest, WaitingTasksRunInOrderWithTheOnesAheadFirst) {
  WorkerPool pool(1, 0);
  HeldWorker held(pool);
  std::mutex mu;
  std::vector<int> order;
  auto record = [&](int n) {
    return [&, n] {
      std::lock_guard lock(mu);
      order.push_back(n);
    };
  };
  ASSERT_TRUE(pool.submit(record(1)));
  ASSERT_TRUE(pool.submit(record(2)));
  ASSERT_TRUE(pool.submitAhead(record(10)));
  ASSERT_TRUE(pool.submitAhead(record(20)));  // the newest renewal goes first
  std::promise<void> done;
  ASSERT_TRUE(pool.submit([&] { done.set_value(); }));
  held.release();
  done.get_future().wait();
  EXPECT_EQ(order, (std::vector<int>{20, 10, 1, 2}));
}

TEST(WorkerPoolTest, AFullQueueRefusesOrdinaryTasksButTakesOnesAhead) {
  WorkerPool pool(1, 2);
  HeldWorker held(pool);
  std::atomic<int> ran = 0;
  EXPECT_TRUE(pool.submit([&] { ++ran; }));
  EXPECT_TRUE(pool.submit([&] { ++ran; }));
  EXPECT_FALSE(pool.submit([&] { ++ran; }));
  EXPECT_TRUE(pool.submitAhead([&] { ++ran; }));
  std::promise<void> done;
  held.release();
  // Room again once the waiting ones have been taken.
  while (!pool.submit([&] { done.set_value(); })) std::this_thread::yield();
  done.get_future().wait();
  EXPECT_EQ(ran.load(), 3);
}

TEST(WorkerPoolTest, StopLetsTheRunningTaskFinishAndDropsTheWaitingOnes) {
  WorkerPool pool(1, 0);
  std::atomic<bool> finished = false;
  std::atomic<int> dropped = 0;
  std::promise<void> started;
  ASSERT_TRUE(pool.submit([&] {
    started.set_value();
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    finished = true;
  }));
  started.get_future().wait();
  ASSERT_TRUE(pool.submit([&] { ++dropped; }));
  ASSERT_TRUE(pool.submitAhead([&] { ++dropped; }));
  pool.stop();
  EXPECT_TRUE(finished.load());
  EXPECT_EQ(dropped.load(), 0);
  EXPECT_FALSE(pool.submit([] {}));
  EXPECT_FALSE(pool.submitAhead([] {}));
  pool.stop();  // again: nothing to do
}

// Many submitters and workers at once: every accepted task runs exactly once, none is lost or
// run twice, and the refused ones never run.
TEST(WorkerPoolTest, TasksFromManyThreadsRunEachExactlyOnce) {
  constexpr int kSubmitters = 8;
  constexpr int kTasksEach = 20'000;
  std::vector<std::atomic<int>> runs(kSubmitters * kTasksEach);
  std::atomic<int> accepted = 0;
  {
    WorkerPool pool(6, 64);
    std::vector<std::thread> submitters;
    for (int s = 0; s < kSubmitters; ++s) {
      submitters.emplace_back([&, s] {
        for (int i = 0; i < kTasksEach; ++i) {
          const int id = s * kTasksEach + i;
          auto task = [&runs, id] { runs[id].fetch_add(1); };
          const bool queued = i % 1000 == 0 ? pool.submitAhead(task) : pool.submit(task);
          if (queued) ++accepted;
        }
      });
    }
    for (std::thread& t : submitters) t.join();
    // Everything accepted runs before stop() drops what still waits: wait for the counts.
    for (int tries = 0; tries < 2000; ++tries) {
      int ranTotal = 0;
      for (auto& r : runs) ranTotal += r.load();
      if (ranTotal == accepted.load()) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  }
  int ranTotal = 0;
  for (auto& r : runs) {
    EXPECT_LE(r.load(), 1);
    ranTotal += r.load();
  }
  EXPECT_EQ(ranTotal, accepted.load());
  EXPECT_GT(accepted.load(), kSubmitters * kTasksEach / 10);
}

}  // namespace
}  // namespace vt::http
