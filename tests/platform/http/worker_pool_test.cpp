#include "platform/http/worker_pool.h"

#include <gtest/gtest.h>
#include <pthread.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <fstream>
#include <future>
#include <mutex>
#include <ostream>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "support/eventually.h"
#include "support/gate.h"
#include "support/manual_clock.h"

namespace vt::http {

// Turns by name in the failures' messages.
void PrintTo(WorkerPool::Turn turn, std::ostream* out) {
  constexpr const char* kNames[] = {"Run", "Full", "Late", "Stopping"};
  *out << kNames[static_cast<int>(turn)];
}

namespace {

using namespace std::chrono_literals;
using Turn = WorkerPool::Turn;

// Holds the pool's only thread until released, so that what is submitted meanwhile waits.
class HeldWorker {
 public:
  explicit HeldWorker(WorkerPool& pool) {
    pool.submit([this](Turn) {
      thread_ = ::gettid();
      pthread_getcpuclockid(pthread_self(), &cpuClock_);
      started_.set_value();
      release_.get_future().wait();
      left_ = true;
    });
    started_.get_future().wait();
  }
  void release() { release_.set_value(); }
  // The worker's thread id.
  pid_t thread() const { return thread_; }
  // Whether the worker has left the held task (it has nothing more to do in it).
  bool left() const { return left_.load(); }
  // The processor time the worker's thread has used: it grows only while the thread runs.
  std::chrono::nanoseconds cpuTime() const {
    timespec t{};
    clock_gettime(cpuClock_, &t);
    return std::chrono::seconds(t.tv_sec) + std::chrono::nanoseconds(t.tv_nsec);
  }

 private:
  std::promise<void> started_;
  std::promise<void> release_;
  pid_t thread_ = 0;
  clockid_t cpuClock_{};
  std::atomic<bool> left_ = false;
};

// Whether a thread of this process sleeps (waits in the kernel for something to happen), as
// /proc tells: a thread spinning in a loop never does.
bool sleeping(pid_t thread) {
  std::ifstream stat("/proc/self/task/" + std::to_string(thread) + "/stat");
  std::string line;
  std::getline(stat, line);
  const std::size_t state = line.rfind(") ");  // the state follows the thread's name in brackets
  return state != std::string::npos && state + 2 < line.size() && line[state + 2] == 'S';
}

// Records each task's call: which task, and why.
class Calls {
 public:
  WorkerPool::Task task(int n) {
    return [this, n](Turn turn) {
      std::lock_guard lock(mu_);
      calls_.emplace_back(n, turn);
      changed_.notify_all();
    };
  }
  // Waits (at most test::kWaitLimit) until `count` calls were made, and gives them in their order.
  std::vector<std::pair<int, Turn>> awaitCount(std::size_t count) {
    std::unique_lock lock(mu_);
    changed_.wait_for(lock, test::kWaitLimit, [&] { return calls_.size() >= count; });
    return calls_;
  }
  std::vector<std::pair<int, Turn>> now() {
    std::lock_guard lock(mu_);
    return calls_;
  }

 private:
  std::mutex mu_;
  std::condition_variable changed_;
  std::vector<std::pair<int, Turn>> calls_;
};

using CallList = std::vector<std::pair<int, Turn>>;

TEST(WorkerPoolTest, WaitingTasksRunInOrderWithTheOnesAheadFirst) {
  WorkerPool pool(1, {});
  HeldWorker held(pool);
  Calls calls;
  pool.submit(calls.task(1));
  pool.submit(calls.task(2));
  pool.submitAhead(calls.task(10));
  pool.submitAhead(calls.task(20));  // the newest renewal goes first
  EXPECT_EQ(pool.waiting(), 4u);
  held.release();
  EXPECT_EQ(calls.awaitCount(4), (CallList{{20, Turn::Run}, {10, Turn::Run}, {1, Turn::Run}, {2, Turn::Run}}));
}

// A refusal is told at once, on the submitting thread: the caller answers it without waiting.
TEST(WorkerPoolTest, AFullQueueRefusesOrdinaryTasksAtOnceButTakesOnesAhead) {
  WorkerPool pool(1, {.maxQueued = 2});
  HeldWorker held(pool);
  Calls calls;
  pool.submit(calls.task(1));
  pool.submit(calls.task(2));
  pool.submit(calls.task(3));
  EXPECT_EQ(calls.now(), (CallList{{3, Turn::Full}}));
  pool.submitAhead(calls.task(4));
  held.release();
  EXPECT_EQ(calls.awaitCount(4), (CallList{{3, Turn::Full}, {4, Turn::Run}, {1, Turn::Run}, {2, Turn::Run}}));
}

// What counts is each task's own wait: one queued after the clock moved is in time, one sent ahead
// is never late, and a wait of exactly the bound is still in time. A late task is refused while
// every worker is still busy, not once one comes free.
TEST(WorkerPoolTest, ATaskThatWaitedLongerThanTheBoundIsRefusedAtOnceButOnesAheadRun) {
  struct Case {
    std::chrono::milliseconds waited;
    bool late;
  } cases[] = {{9'999ms, false}, {10'000ms, false}, {10'001ms, true}, {60'000ms, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.waited.count());
    test::ManualClock clock;
    WorkerPool pool(1, {.maxQueued = 8, .maxWait = 10s, .clock = clock.source()});
    HeldWorker held(pool);
    Calls calls;
    pool.submit(calls.task(1));
    pool.submitAhead(calls.task(2));
    clock.advance(c.waited);
    pool.submit(calls.task(3));
    if (c.late) {
      EXPECT_EQ(calls.awaitCount(1), (CallList{{1, Turn::Late}}));
    }
    held.release();
    CallList all = calls.awaitCount(3);
    ASSERT_EQ(all.size(), 3u);
    // What was sent ahead goes first; the other two may change places when the pool's watch holds
    // the older one at the moment the worker looks.
    std::sort(all.begin() + (c.late ? 2 : 1), all.end());
    EXPECT_EQ(all, c.late ? (CallList{{1, Turn::Late}, {2, Turn::Run}, {3, Turn::Run}})
                          : (CallList{{2, Turn::Run}, {1, Turn::Run}, {3, Turn::Run}}));
  }
}

// While every worker is busy, the watch holds the oldest waiting task and looks at it on each of
// its rounds: a task still in time stays through any number of looks, and runs once a worker is
// free. The clock is read only by the watch meanwhile, so its reads count the rounds.
TEST(WorkerPoolTest, TheWatchRefusesNoTaskStillInTimeHoweverOftenItLooks) {
  test::ManualClock clock;
  WorkerPool pool(1, {.maxQueued = 8, .maxWait = 10s, .clock = clock.source()});
  HeldWorker held(pool);
  Calls calls;
  std::atomic<uint64_t> readsAtRefusal = 0;
  pool.submit([&, first = calls.task(1)](Turn turn) mutable {
    readsAtRefusal = clock.reads();
    first(turn);
  });
  clock.advance(6s);
  pool.submit(calls.task(2));
  clock.advance(4'001ms);  // the first waited past the bound, the second 4 s
  ASSERT_EQ(calls.awaitCount(1), (CallList{{1, Turn::Late}}));
  // After the refusal the watch takes the second task to hold (one read), then looks at it (a
  // second); a third read is a round after that look.
  ASSERT_TRUE(test::eventually([&] { return clock.reads() >= readsAtRefusal + 3 || calls.now().size() > 1; }));
  EXPECT_EQ(calls.now(), (CallList{{1, Turn::Late}})) << "a task still in time was refused";
  held.release();
  EXPECT_EQ(calls.awaitCount(2), (CallList{{1, Turn::Late}, {2, Turn::Run}}));
}

// A task the watch refused leaves its count given, which a worker takes without finding a task:
// the worker then goes back to sleep, rather than looking for that task until the next one comes
// (and, having run that one, for the count it leaves over).
TEST(WorkerPoolTest, AWorkerThatFindsTheCountOfARefusedTaskSleepsAgain) {
  test::ManualClock clock;
  WorkerPool pool(1, {.maxQueued = 8, .maxWait = 10s, .clock = clock.source()});
  HeldWorker held(pool);
  Calls calls;
  pool.submit(calls.task(1));
  clock.advance(10'001ms);
  ASSERT_EQ(calls.awaitCount(1), (CallList{{1, Turn::Late}}));
  held.release();
  pool.submit(calls.task(2));
  // Once the second task has run, the worker has left the held one and has nothing more to do.
  ASSERT_EQ(calls.awaitCount(2), (CallList{{1, Turn::Late}, {2, Turn::Run}}));
  EXPECT_TRUE(test::eventually([&] { return sleeping(held.thread()); })) << "the worker spins";
  EXPECT_EQ(pool.waiting(), 0u);
}

// The watch reads the clock with a task it took from the queue in hand, before it keeps that task
// to look at again: a worker that takes the task's count meanwhile finds no task, and must look
// again until the task is back (a count left over by an earlier refusal is no reason to give up:
// the task would then wait with no count until another task came). The test's clock holds the
// watch at that read.
TEST(WorkerPoolTest, ACountWhoseTaskTheWatchHoldsIsKeptEvenWithASpareCountLeft) {
  test::ManualClock clock;
  test::Gate watchReads;
  std::atomic<bool> holdTheWatch = false;
  std::atomic<bool> watchHeld = false;
  Calls calls;  // outlives the pool, which refuses a task it still holds when it stops
  WorkerPool pool(1, {.maxQueued = 8, .maxWait = 10s, .clock = [&, source = clock.source()] {
                        char name[16] = {};
                        pthread_getname_np(pthread_self(), name, sizeof name);
                        if (holdTheWatch.load() && std::string_view(name) == "vt-watch") {
                          watchHeld = true;
                          watchReads.wait();
                        }
                        return source();
                      }});
  {
    // A refusal leaves a count with no task: the worker takes it and finds nothing.
    HeldWorker held(pool);
    pool.submit(calls.task(1));
    clock.advance(10'001ms);
    ASSERT_EQ(calls.awaitCount(1), (CallList{{1, Turn::Late}}));
    held.release();
  }
  HeldWorker held(pool);  // it runs once the worker is done with that count or before it
  holdTheWatch = true;
  pool.submit(calls.task(2));
  // The watch takes the task out of the queue while the worker is busy, and stops at the clock.
  ASSERT_TRUE(test::eventually([&] { return watchHeld.load(); }));
  const auto cpuBefore = held.cpuTime();
  held.release();
  // The worker takes the task's count and looks: it either spins until the task is back (its
  // thread keeps using the processor) or has gone back to sleep.
  ASSERT_TRUE(
      test::eventually([&] { return held.left() && (sleeping(held.thread()) || held.cpuTime() - cpuBefore > 20ms); }));
  watchReads.open();
  EXPECT_EQ(calls.awaitCount(2), (CallList{{1, Turn::Late}, {2, Turn::Run}}))
      << "the worker gave up the task's count while the watch held the task";
}

// The waiting tasks are refused while the running one still runs, not after it; the stop returns
// once it has finished, and a task given later is refused at once.
TEST(WorkerPoolTest, StopRefusesTheWaitingTasksAtOnceAndLetsTheRunningOneFinish) {
  WorkerPool pool(1, {});
  HeldWorker held(pool);
  Calls calls;
  pool.submit(calls.task(1));
  pool.submitAhead(calls.task(2));
  std::thread stopper([&] { pool.stop(); });
  CallList refused = calls.awaitCount(2);
  std::ranges::sort(refused);
  EXPECT_EQ(refused, (CallList{{1, Turn::Stopping}, {2, Turn::Stopping}}));
  EXPECT_EQ(pool.waiting(), 0u);
  held.release();
  stopper.join();
  pool.submit(calls.task(3));
  pool.submitAhead(calls.task(4));
  const CallList all = calls.now();
  EXPECT_EQ(CallList(all.begin() + 2, all.end()), (CallList{{3, Turn::Stopping}, {4, Turn::Stopping}}));
  pool.stop();  // again: nothing to do
}

// Many submitters and workers at once, then a stop: every task is called exactly once, whatever
// share of them the scheduler let the queue take, and with a bound on the wait whatever share went
// late (the pool's watch refusing them while the workers take others). None is lost, run twice,
// or refused and run.
TEST(WorkerPoolTest, TasksFromManyThreadsAreEachCalledExactlyOnce) {
  constexpr int kSubmitters = 8;
  constexpr int kTasksEach = 20'000;
  constexpr std::size_t kMaxQueued = 64;
  for (const std::chrono::milliseconds maxWait : {0ms, 1ms}) {
    SCOPED_TRACE(maxWait.count());
    std::vector<std::atomic<int>> calls(kSubmitters * kTasksEach);
    std::vector<std::atomic<int>> turns(4);
    {
      WorkerPool pool(6, {.maxQueued = kMaxQueued, .maxWait = maxWait});
      std::vector<std::thread> submitters;
      for (int s = 0; s < kSubmitters; ++s) {
        submitters.emplace_back([&, s] {
          for (int i = 0; i < kTasksEach; ++i) {
            const int id = s * kTasksEach + i;
            auto task = [&calls, &turns, id](Turn turn) {
              calls[id].fetch_add(1);
              turns[static_cast<std::size_t>(turn)].fetch_add(1);
              // A worker held for a moment, so that all of them are busy now and then.
              if (turn == Turn::Run) {
                for (int k = 0; k < 20; ++k) std::this_thread::yield();
              }
            };
            if (i % 1000 == 0) {
              pool.submitAhead(task);
            } else {
              pool.submit(task);
            }
          }
        });
      }
      for (std::thread& t : submitters) t.join();
    }  // the stop refuses what still waits
    int notOnce = 0;
    for (auto& c : calls) notOnce += c.load() != 1;
    EXPECT_EQ(notOnce, 0);
    if (maxWait == 0ms) {
      EXPECT_EQ(turns[static_cast<std::size_t>(Turn::Late)].load(), 0);
    }
    // The queue refuses only while kMaxQueued wait, so at least that many were taken.
    EXPECT_GE(turns[static_cast<std::size_t>(Turn::Run)].load() + turns[static_cast<std::size_t>(Turn::Late)].load() +
                  turns[static_cast<std::size_t>(Turn::Stopping)].load(),
              static_cast<int>(kMaxQueued));
  }
}

}  // namespace
}  // namespace vt::http
