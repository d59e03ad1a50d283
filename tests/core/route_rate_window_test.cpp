// Rate windows: a burst of the window's size, then one more per share of the period; each caller
// on their own; kept in the database, so that handles of several processes count in one window,
// uses taken back are free again, and only spent rows are swept.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "core/route/rate_window.h"
#include "session_fixture.h"
#include "stores/limits/rate_window_rows.h"

namespace vt::core {

namespace {

using namespace std::chrono_literals;

class RateWindowTest : public test::SessionDatabaseTest {
 protected:
  // Waits as the steps see them: 0 when admitted.
  long long waitOf(const RateWindow& window, const std::string& caller, RateWindow::Clock::time_point at) {
    auto wait = window.take(*db, caller, at);
    EXPECT_TRUE(wait) << wait.error().message;
    return wait && *wait ? (*wait)->count() : 0;
  }

  const RateWindow::Clock::time_point t0 = RateWindow::Clock::now();
};

TEST_F(RateWindowTest, ABurstThenOnePerShareOfThePeriod) {
  RateWindow window("burst", "k", {3, 60s});
  struct Step {
    std::chrono::seconds at;
    const char* caller;
    long long wait;  // 0: admitted
  } steps[] = {
      {0s, "a", 0},   {0s, "a", 0},   {0s, "a", 0},   {0s, "a", 20},    // three at once, the fourth waits a share
      {0s, "b", 0},                                                     // another caller has a window of their own
      {19s, "a", 1},  {20s, "a", 0},  {21s, "a", 19},                   // one share later, one more
      {100s, "a", 0}, {100s, "a", 0}, {100s, "a", 0}, {100s, "a", 20},  // a quiet spell refills the burst
  };
  for (const Step& s : steps) {
    EXPECT_EQ(waitOf(window, s.caller, t0 + s.at), s.wait) << s.caller << " at " << s.at.count();
  }
}

// Both limits must admit; the wait is the longer; a refused use counts nothing; a use taken back
// is free again, and windows of other names are apart.
TEST_F(RateWindowTest, BothLimitsHoldAndAUseTakenBackIsFreeAgain) {
  RateWindow window("two", "k", {2, 10s}, RateLimit{3, 1h});
  RateWindow other("other", "k", {1, 1h});
  EXPECT_EQ(waitOf(window, "a", t0), 0);
  EXPECT_EQ(waitOf(window, "a", t0), 0);
  EXPECT_EQ(waitOf(window, "a", t0), 5);
  EXPECT_EQ(waitOf(window, "a", t0), 5) << "a refused use counts nothing";
  EXPECT_EQ(waitOf(window, "a", t0 + 5s), 0);
  EXPECT_EQ(waitOf(window, "a", t0 + 10s), 1190) << "the hourly limit: one per 20 minutes after three";
  ASSERT_TRUE(window.giveBack(*db, "a"));
  EXPECT_EQ(waitOf(window, "a", t0 + 10s), 0) << "the use taken back";
  EXPECT_EQ(waitOf(window, "a", t0 + 10s), 1190);
  EXPECT_EQ(waitOf(other, "a", t0), 0) << "another window of the same caller";
}

// Two handles on the database, as two processes of the site have, using one window at once:
// together they are granted the window once, never once each.
TEST_F(RateWindowTest, ProcessesTakingAtOnceShareOneWindow) {
  auto config = test::installedSchema();
  ASSERT_TRUE(config) << config.error().message;
  auto second = db::OpenMySQL(*config);
  ASSERT_TRUE(second) << second.error().message;
  const RateWindow window("shared", "k", {5, 10min}, RateLimit{30, 24h});
  std::atomic<int> admitted{0}, failed{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([&, t] {
      db::SqlRunner& handle = t % 2 == 0 ? *db : **second;
      for (int i = 0; i < 5; ++i) {
        auto wait = window.take(handle, "member:7", t0);
        if (!wait) ++failed;
        if (wait && !*wait) ++admitted;
      }
    });
  }
  for (std::thread& t : threads) t.join();
  EXPECT_EQ(failed, 0);
  EXPECT_EQ(admitted, 5);
  EXPECT_TRUE((*second)->Close());
}

// The rows of windows that are whole again are swept, every row still counting is kept.
TEST_F(RateWindowTest, TheSweepRemovesOnlyWholeWindows) {
  const RateWindow shortWindow("short", "k", {2, 10s});
  const RateWindow longWindow("long", "k", {2, 1h});
  for (const char* caller : {"a", "b"}) {
    EXPECT_EQ(waitOf(shortWindow, caller, t0), 0);
    EXPECT_EQ(waitOf(longWindow, caller, t0), 0);
  }
  EXPECT_EQ(waitOf(longWindow, "a", t0), 0);
  auto swept = stores::forgetWholeWindowRows(*db, t0 + 30s, 100);
  ASSERT_TRUE(swept) << swept.error().message;
  EXPECT_EQ(*swept, 2) << "the short window's two callers";
  EXPECT_EQ(waitOf(longWindow, "a", t0 + 30s), 1770) << "the long window still counts two uses";
}

}  // namespace
}  // namespace vt::core
