// The process log: alike lines are summed up after a few, but a line written in full (one that
// names something the process lost) is written every time.
#include <gtest/gtest.h>

#include <string>

#include "platform/base/log.h"

namespace vt {
namespace {

int linesEndingIn(const std::string& text, const std::string& tail) {
  int n = 0;
  for (std::size_t at = 0; (at = text.find(tail + "\n", at)) != std::string::npos; at += tail.size()) ++n;
  return n;
}

TEST(ProcessLog, LinesInFullAreNeverSummedUp) {
  testing::internal::CaptureStderr();
  for (int n = 1; n <= 20; ++n) {
    logLine("[test] summed " + std::to_string(n));
    logInFull("[test] mail " + std::to_string(n) + " given up");
  }
  restartLogIntervals();
  const std::string text = testing::internal::GetCapturedStderr();
  int summed = 0;
  for (int n = 1; n <= 20; ++n) {
    EXPECT_EQ(linesEndingIn(text, " [test] mail " + std::to_string(n) + " given up"), 1) << text;
    summed += linesEndingIn(text, " [test] summed " + std::to_string(n));
  }
  EXPECT_LT(summed, 20) << "alike lines are summed up: " << text;
  EXPECT_NE(text.find("more like this"), std::string::npos) << text;
}

}  // namespace
}  // namespace vt
