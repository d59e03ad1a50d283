// The one way out to an outside service: request calls bounded per service and per caller,
// background work that waits for a place without holding a worker and starts when one is given
// back, and work on threads of its own that is only counted. The places, the background lane and
// its executor belong to whoever made them: each test makes its own.
#include "services/outside_calls/outside_calls.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "services/background/background_work.h"
#include "services/outside_calls/background_calls.h"
#include "support/eventually.h"
#include "support/manual_clock.h"

namespace vt::services {
namespace {

using namespace std::chrono_literals;

using test::eventually;

TEST(OutsideCallsTest, RequestCallsAreBoundedPerCallerAndPerService) {
  auto places = OutsideCallPlaces::make();
  std::vector<net::CallContext> held;
  for (int i = 0; i < 2; ++i) {
    auto call = places->requestCall(OutsideService::Hub, "member:1", 5s);
    ASSERT_TRUE(call);
    held.push_back(*call);
  }
  EXPECT_FALSE(places->requestCall(OutsideService::Hub, "member:1", 5s)) << "a caller's share";
  EXPECT_TRUE(places->requestCall(OutsideService::ObjectStore, "member:1", 5s)) << "another service's share is its own";
  for (const char* caller : {"member:2", "address:192.0.2.1"}) {
    auto call = places->requestCall(OutsideService::Hub, caller, 5s);
    ASSERT_TRUE(call) << caller;
    held.push_back(*call);
  }
  EXPECT_FALSE(places->requestCall(OutsideService::Hub, "member:3", 5s)) << "the hub's share of the workers";
  EXPECT_EQ(places->requestCallsInUse(OutsideService::Hub), 4u);
  EXPECT_TRUE(OutsideCallPlaces::make()->requestCall(OutsideService::Hub, "member:1", 5s))
      << "other places (another site's) are not taken";
  held.clear();
  EXPECT_EQ(places->requestCallsInUse(OutsideService::Hub), 0u) << "a finished call gives its place back";
  EXPECT_TRUE(places->requestCall(OutsideService::Hub, "member:1", 5s));
}

// The deadline is the timeout from the moment the call was made; a call goes on until then, and
// is refused after.
TEST(OutsideCallsTest, EveryContextHasADeadline) {
  auto places = OutsideCallPlaces::make();
  const auto before = std::chrono::steady_clock::now();
  auto call = places->requestCall(OutsideService::FileHost, "member:1", 50ms);
  const auto after = std::chrono::steady_clock::now();
  ASSERT_TRUE(call);
  EXPECT_GE(call->deadline, before + 50ms);
  EXPECT_LE(call->deadline, after + 50ms);
  ASSERT_TRUE(eventually([&] { return !call->check(); }));
  EXPECT_EQ(call->check().error().message, "context deadline exceeded");
  auto open = places->requestCall(OutsideService::FileHost, "member:1", 1h);
  ASSERT_TRUE(open);
  EXPECT_TRUE(open->check()) << "a call within its deadline goes on";
  auto own = places->ownThreadCall(OutsideService::Hub, "update download", 1h);
  ASSERT_TRUE(own) << "work with threads of its own is counted, not refused";
  EXPECT_TRUE(own->check());
}

// A call may outlive the site that made it (a download left to end with the process): its place
// keeps the places alive, and is given back to them.
TEST(OutsideCallsTest, ACallOutlivesItsPlacesOwner) {
  auto places = OutsideCallPlaces::make();
  std::weak_ptr<OutsideCallPlaces> watched = places;
  auto call = places->requestCall(OutsideService::Hub, "member:1", 1h);
  ASSERT_TRUE(call);
  places.reset();
  EXPECT_FALSE(watched.expired()) << "the call holds them";
  call.reset();
  EXPECT_TRUE(watched.expired()) << "the last call let them go";
}

// Work that waits for one of a service's background places holds no worker meanwhile, so other
// work runs at once, and starts once a place is given back: mails queued behind two that hang go
// out when those end. They once polled on a timer whose pauses grew to half a minute, and gave up
// after ten.
TEST(OutsideCallsTest, WaitingWorkHoldsNoWorkerAndStartsWhenAPlaceIsGivenBack) {
  BackgroundWork background;
  BackgroundCalls calls(background);
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  std::atomic<int> holding{0};
  for (int i = 0; i < 2; ++i) {
    ASSERT_TRUE(calls.run(OutsideService::Mail, 30s, "[test] held mail", [&, released](Result<net::CallContext> call) {
      ASSERT_TRUE(call);
      ++holding;
      released.wait();
    }));
  }
  ASSERT_TRUE(eventually([&] { return holding.load() == 2; }));
  EXPECT_EQ(calls.inUse(OutsideService::Mail), 2u);

  std::atomic<int> started{0};
  for (int i = 0; i < 6; ++i) {
    ASSERT_TRUE(calls.run(OutsideService::Mail, 30s, "[test] waiting mail", [&](Result<net::CallContext> call) {
      EXPECT_TRUE(call);
      ++started;
    }));
  }
  std::promise<void> ran;
  ASSERT_TRUE(background.run("[test] other work", [&ran] { ran.set_value(); }));
  EXPECT_EQ(ran.get_future().wait_for(20s), std::future_status::ready) << "a waiting mail held a worker";
  EXPECT_EQ(calls.waiting(OutsideService::Mail), 6u) << "no mail went out without a place";
  EXPECT_EQ(started.load(), 0);

  release.set_value();
  ASSERT_TRUE(eventually([&] { return started.load() == 6; })) << "the waiting mails went out once places were free";
  EXPECT_EQ(calls.waiting(OutsideService::Mail), 0u);
  // A work's place is given back just after it returns.
  EXPECT_TRUE(eventually([&] { return calls.inUse(OutsideService::Mail) == 0; }));
}

// Two lanes (two sites in one process, or a test beside the site) have places of their own.
TEST(OutsideCallsTest, EachLaneHasPlacesOfItsOwn) {
  BackgroundWork firstWork, secondWork;
  BackgroundCalls first(firstWork), second(secondWork);
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  std::atomic<int> holding{0};
  for (int i = 0; i < 2; ++i) {
    ASSERT_TRUE(first.run(OutsideService::Mail, 30s, "[test] held mail", [&, released](Result<net::CallContext>) {
      ++holding;
      released.wait();
    }));
  }
  ASSERT_TRUE(eventually([&] { return holding.load() == 2; }));
  std::promise<void> other;
  ASSERT_TRUE(second.run(OutsideService::Mail, 30s, "[test] other site's mail",
                         [&](Result<net::CallContext>) { other.set_value(); }));
  EXPECT_EQ(other.get_future().wait_for(20s), std::future_status::ready);
  release.set_value();
}

// A stop drops what waits (a place, or its time) without running it, lets go of it, and joins
// its threads; what started runs to its end first.
TEST(OutsideCallsTest, AStopDropsWhatWaitsAndWaitsForWhatRuns) {
  auto token = std::make_shared<int>(0);
  std::atomic<int> holding{0}, heldEnded{0};
  std::atomic<int> droppedRan{0};
  {
    BackgroundWork background;
    BackgroundCalls calls(background);
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    for (int i = 0; i < 2; ++i) {
      ASSERT_TRUE(calls.run(OutsideService::Mail, 30s, "[test] held mail", [&, released](Result<net::CallContext>) {
        ++holding;
        released.wait();
        ++heldEnded;
      }));
    }
    ASSERT_TRUE(eventually([&] { return holding.load() == 2; }));
    ASSERT_TRUE(calls.run(OutsideService::Mail, 30s, "[test] waiting mail",
                          [&, token](Result<net::CallContext>) { ++droppedRan; }));
    ASSERT_TRUE(background.runAfter(1h, "[test] later", [&, token] { ++droppedRan; }));
    calls.stop();  // both places are held until the release: the waiting mail cannot have started
    std::thread releaser([&] { release.set_value(); });
    background.stop(0ms);
    releaser.join();
    EXPECT_EQ(heldEnded.load(), 2) << "the running works ended before the stop returned";
    EXPECT_EQ(token.use_count(), 1) << "the dropped works were let go";
    EXPECT_FALSE(calls.run(OutsideService::Mail, 30s, "[test] late", [&](Result<net::CallContext>) { ++droppedRan; }));
    EXPECT_FALSE(background.runAfter(0ms, "[test] late", [&] { ++droppedRan; }));
  }
  EXPECT_EQ(droppedRan.load(), 0);
}

// Work due later is handed on by the timer once the clock (here the test's) reaches its time, in
// the order of those times. Each work notes the clock when it ran, so one run early shows by it.
TEST(OutsideCallsTest, DelayedWorkRunsWhenDueInOrder) {
  test::ManualClock clock;
  const auto start = clock.now();
  std::mutex mu;
  std::condition_variable changed;
  using Ran = std::vector<std::pair<int, std::chrono::milliseconds>>;
  Ran ran;
  // One worker, so that the works run in the order the timer hands them on.
  BackgroundWork background(1, kBackgroundQueueLimit, clock.source());
  auto note = [&](int n) {
    return [&, n] {
      std::lock_guard lock(mu);
      ran.emplace_back(n, std::chrono::duration_cast<std::chrono::milliseconds>(clock.now() - start));
      changed.notify_all();
    };
  };
  std::chrono::milliseconds at{0};
  // Moves the clock to `to`, then waits until `count` works have run.
  auto moveTo = [&](std::chrono::milliseconds to, std::size_t count) {
    clock.advance(to - at);
    at = to;
    background.clockMoved();
    std::unique_lock lock(mu);
    changed.wait_for(lock, test::kWaitLimit, [&] { return ran.size() >= count; });
  };
  ASSERT_TRUE(background.runAfter(300ms, "[test] second", note(2)));
  ASSERT_TRUE(background.runAfter(600ms, "[test] third", note(3)));
  ASSERT_TRUE(background.runAfter(0ms, "[test] first", note(1)));
  ASSERT_TRUE(background.runAfter(299ms, "[test] just before the second", note(9)));
  moveTo(0ms, 1);
  moveTo(299ms, 2);
  moveTo(300ms, 3);
  moveTo(600ms, 4);
  std::lock_guard lock(mu);
  EXPECT_EQ(ran, (Ran{{1, 0ms}, {9, 299ms}, {2, 300ms}, {3, 600ms}}));
}

}  // namespace
}  // namespace vt::services
