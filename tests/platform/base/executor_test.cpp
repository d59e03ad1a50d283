#include "platform/base/executor.h"

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <stdexcept>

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
