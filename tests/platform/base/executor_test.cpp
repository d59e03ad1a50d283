#include "platform/base/executor.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <stdexcept>
#include <thread>

#include "support/eventually.h"

namespace vt {
namespace {

// Holds the executor's only worker inside a job until released.
struct BlockedWorker {
  std::promise<void> started;
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();

  void occupy(Executor& executor) {
    ASSERT_TRUE(executor.trySubmit([this, gate = released] {
      started.set_value();
      gate.wait();
    }));
    started.get_future().wait();
  }
};

TEST(Executor, AFullQueueRefusesWorkUntilAWorkerFreesASlot) {
  Executor executor("test", 1, 2);
  BlockedWorker blocked;
  blocked.occupy(executor);
  std::atomic<int> ran{0};
  EXPECT_TRUE(executor.trySubmit([&] { ++ran; }));
  EXPECT_TRUE(executor.trySubmit([&] { ++ran; }));
  EXPECT_FALSE(executor.trySubmit([&] { ++ran; }));  // two waiting: the limit
  EXPECT_EQ(executor.waiting(), 2u);
  blocked.release.set_value();
  executor.stop();
  EXPECT_EQ(ran.load(), 2);  // the refused job never ran
}

TEST(Executor, StopRunsEveryQueuedJobJoinsAndRefusesNewOnes) {
  std::atomic<int> ran{0};
  Executor executor("test", 2, 100);
  BlockedWorker blocked;
  blocked.occupy(executor);
  for (int i = 0; i < 50; ++i) ASSERT_TRUE(executor.trySubmit([&] { ++ran; }));
  std::thread releaser([&] { blocked.release.set_value(); });
  executor.stop();
  releaser.join();
  EXPECT_EQ(ran.load(), 50);
  EXPECT_EQ(executor.waiting(), 0u);
  EXPECT_FALSE(executor.trySubmit([&] { ++ran; }));
  executor.stop();  // a second stop is harmless
  EXPECT_EQ(ran.load(), 50);
}

// A job stuck past the grace keeps the queue from draining: what still waits is dropped and
// counted, the running job finishes and nothing new is taken. A queue that drains in time loses
// nothing.
TEST(Executor, StopWithinDropsWhatStillWaitsAfterTheGrace) {
  using namespace std::chrono_literals;
  std::atomic<int> ran{0};
  Executor executor("test", 1, 10);
  BlockedWorker blocked;
  blocked.occupy(executor);
  for (int i = 0; i < 3; ++i) ASSERT_TRUE(executor.trySubmit([&] { ++ran; }));
  // The stuck job is let go once the grace has passed and what waited was dropped; the stop then
  // waits for it to finish.
  std::thread releaser([&] {
    test::eventually([&] { return executor.waiting() == 0; });
    blocked.release.set_value();
  });
  EXPECT_EQ(executor.stopWithin(20ms), 3u);
  releaser.join();
  EXPECT_EQ(ran.load(), 0);
  EXPECT_FALSE(executor.trySubmit([&] { ++ran; }));

  Executor drains("test", 1, 10);
  for (int i = 0; i < 3; ++i) ASSERT_TRUE(drains.trySubmit([&] { ++ran; }));
  EXPECT_EQ(drains.stopWithin(test::kWaitLimit), 0u);
  EXPECT_EQ(ran.load(), 3);
}

TEST(Executor, AThrowingJobCostsThatJobOnly) {
  Executor executor("test", 1, 10);
  std::atomic<int> ran{0};
  ASSERT_TRUE(executor.trySubmit([] { throw std::runtime_error("boom"); }));
  ASSERT_TRUE(executor.trySubmit([] { throw 42; }));
  ASSERT_TRUE(executor.trySubmit([&] { ++ran; }));
  executor.stop();
  EXPECT_EQ(ran.load(), 1);  // the single worker survived both
}

TEST(Executor, AnEmptyJobIsRefused) {
  Executor executor("test", 1, 1);
  EXPECT_FALSE(executor.trySubmit({}));
}

}  // namespace
}  // namespace vt
