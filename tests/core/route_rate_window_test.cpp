// Rate windows: a burst of the window's size, then one more per share of the period; each caller
// on their own; memory bounded however many callers come.
#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "core/route/rate_window.h"

namespace vt::core {

namespace {

using namespace std::chrono_literals;

TEST(RateWindow, ABurstThenOnePerShareOfThePeriod) {
  RateWindow window("k", {{3, 60s}});
  const auto t0 = RateWindow::Clock::time_point{} + 1000h;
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
    auto wait = window.take(s.caller, t0 + s.at);
    EXPECT_EQ(wait ? wait->count() : 0, s.wait) << s.caller << " at " << s.at.count();
  }
}

// Every limit must admit; the wait is the longest; a refused use counts nothing.
TEST(RateWindow, SeveralLimitsAllHold) {
  RateWindow window("k", {{2, 10s}, {3, 1h}});
  const auto t0 = RateWindow::Clock::time_point{} + 1000h;
  EXPECT_FALSE(window.take("a", t0));
  EXPECT_FALSE(window.take("a", t0));
  EXPECT_EQ(window.take("a", t0)->count(), 5);
  EXPECT_FALSE(window.take("a", t0 + 5s));
  EXPECT_EQ(window.take("a", t0 + 10s)->count(), 1190) << "the hourly limit: one per 20 minutes after three";
}

TEST(RateWindow, MemoryStaysBoundedUnderAFloodOfCallers) {
  RateWindow window("k", {{1, 60s}}, 100);
  const auto t0 = RateWindow::Clock::time_point{} + 1000h;
  for (int i = 0; i < 10000; ++i) {
    EXPECT_FALSE(window.take("caller-" + std::to_string(i), t0 + std::chrono::milliseconds(i)));
  }
  EXPECT_LE(window.callersKept(), 100u);
  EXPECT_TRUE(window.take("caller-9999", t0 + 10s)) << "the latest callers are kept";
  // Callers whose windows refilled are forgotten first.
  for (int i = 0; i < 150; ++i) EXPECT_FALSE(window.take("later-" + std::to_string(i), t0 + 120s));
  EXPECT_LE(window.callersKept(), 100u);
}

}  // namespace
}  // namespace vt::core
