// The one way out to an outside service: request calls bounded per service and per caller,
// background work that waits for a place without holding a worker and starts when one is given
// back, and work on threads of its own that is only counted.
#include "services/outside_calls/outside_calls.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <mutex>
#include <optional>
#include <vector>

#include "services/background/background_task.h"

namespace vt::services {
namespace {

using namespace std::chrono_literals;

TEST(OutsideCallsTest, RequestCallsAreBoundedPerCallerAndPerService) {
  std::vector<net::CallContext> held;
  for (int i = 0; i < 2; ++i) {
    auto call = requestCall(OutsideService::Hub, "member:1", 5s);
    ASSERT_TRUE(call);
    held.push_back(*call);
  }
  EXPECT_FALSE(requestCall(OutsideService::Hub, "member:1", 5s)) << "a caller's share";
  EXPECT_TRUE(requestCall(OutsideService::ObjectStore, "member:1", 5s)) << "another service's share is its own";
  for (const char* caller : {"member:2", "address:192.0.2.1"}) {
    auto call = requestCall(OutsideService::Hub, caller, 5s);
    ASSERT_TRUE(call) << caller;
    held.push_back(*call);
  }
  EXPECT_FALSE(requestCall(OutsideService::Hub, "member:3", 5s)) << "the hub's share of the workers";
  EXPECT_EQ(requestCallsInUse(OutsideService::Hub), 4u);
  held.clear();
  EXPECT_EQ(requestCallsInUse(OutsideService::Hub), 0u) << "a finished call gives its place back";
  EXPECT_TRUE(requestCall(OutsideService::Hub, "member:1", 5s));
}

TEST(OutsideCallsTest, EveryContextHasADeadline) {
  auto call = requestCall(OutsideService::FileHost, "member:1", 50ms);
  ASSERT_TRUE(call);
  EXPECT_TRUE(call->check());
  std::this_thread::sleep_for(80ms);
  EXPECT_EQ(call->check().error().message, "context deadline exceeded");
  auto own = ownThreadCall(OutsideService::Hub, "update download", 1h);
  ASSERT_TRUE(own) << "work with threads of its own is counted, not refused";
  EXPECT_TRUE(own->check());
}

// Work that waits for one of a service's background places holds no worker meanwhile, so other
// work runs at once, and starts as soon as a place is given back: mails queued behind two that
// hang go out the moment those end. They once polled on a timer whose pauses grew to half a
// minute, and gave up after ten.
TEST(OutsideCallsTest, WaitingWorkHoldsNoWorkerAndStartsWhenAPlaceIsGivenBack) {
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  std::atomic<int> holding{0};
  for (int i = 0; i < 2; ++i) {
    ASSERT_TRUE(runOutsideCallInBackground(OutsideService::Mail, 30s, "[test] held mail",
                                           [&, released](Result<net::CallContext> call) {
                                             ASSERT_TRUE(call);
                                             ++holding;
                                             released.wait();
                                           }));
  }
  for (int i = 0; i < 100 && holding.load() < 2; ++i) std::this_thread::sleep_for(10ms);
  ASSERT_EQ(holding.load(), 2);
  EXPECT_EQ(backgroundCallsInUse(OutsideService::Mail), 2u);

  using Clock = std::chrono::steady_clock;
  std::mutex mu;
  std::vector<Clock::time_point> started;
  for (int i = 0; i < 6; ++i) {
    ASSERT_TRUE(runOutsideCallInBackground(OutsideService::Mail, 30s, "[test] waiting mail",
                                           [&](Result<net::CallContext> call) {
                                             EXPECT_TRUE(call);
                                             std::lock_guard lock(mu);
                                             started.push_back(Clock::now());
                                           }));
  }
  std::promise<void> ran;
  ASSERT_TRUE(runInBackground("[test] other work", [&ran] { ran.set_value(); }));
  EXPECT_EQ(ran.get_future().wait_for(5s), std::future_status::ready) << "a waiting mail held a worker";
  // Long enough for a waiting work to have given up polling for a while.
  std::this_thread::sleep_for(4s);
  {
    std::lock_guard lock(mu);
    EXPECT_TRUE(started.empty()) << "no mail went out without a place";
  }

  const Clock::time_point givenBack = Clock::now();
  release.set_value();
  auto allStarted = [&] {
    std::lock_guard lock(mu);
    return started.size() == 6;
  };
  for (int i = 0; i < 1500 && !allStarted(); ++i) std::this_thread::sleep_for(10ms);
  std::lock_guard lock(mu);
  ASSERT_EQ(started.size(), 6u) << "the waiting mails went out once places were free";
  for (Clock::time_point at : started) EXPECT_LT(at - givenBack, 2s) << "a waiting mail was not woken";
  EXPECT_EQ(backgroundCallsInUse(OutsideService::Mail), 0u);
}

TEST(OutsideCallsTest, DelayedWorkRunsWhenDueInOrder) {
  std::mutex mu;
  std::vector<int> order;
  std::promise<void> done;
  auto note = [&](int n) {
    std::lock_guard lock(mu);
    order.push_back(n);
    if (order.size() == 3) done.set_value();
  };
  const auto start = std::chrono::steady_clock::now();
  ASSERT_TRUE(runInBackgroundAfter(300ms, "[test] second", [&] { note(2); }));
  ASSERT_TRUE(runInBackgroundAfter(600ms, "[test] third", [&] { note(3); }));
  ASSERT_TRUE(runInBackgroundAfter(0ms, "[test] first", [&] { note(1); }));
  ASSERT_EQ(done.get_future().wait_for(10s), std::future_status::ready);
  EXPECT_GE(std::chrono::steady_clock::now() - start, 600ms);
  EXPECT_EQ(order, (std::vector<int>{1, 2, 3}));
}

}  // namespace
}  // namespace vt::services
