#include <gtest/gtest.h>

#include "platform/base/log.h"

namespace {

// Each test reads the process log as if it ran alone: lines of earlier tests do not count
// towards the bursts the log sums up.
class FreshLogIntervals : public ::testing::EmptyTestEventListener {
  void OnTestStart(const ::testing::TestInfo&) override { vt::restartLogIntervals(); }
};

}  // namespace

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  ::testing::UnitTest::GetInstance()->listeners().Append(new FreshLogIntervals);
  return RUN_ALL_TESTS();
}
