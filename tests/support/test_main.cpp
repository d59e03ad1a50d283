#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/base/log.h"

namespace {

// Each test reads the process log as if it ran alone: lines of earlier tests do not count
// towards the bursts the log sums up.
class FreshLogIntervals : public ::testing::EmptyTestEventListener {
  void OnTestStart(const ::testing::TestInfo&) override { vt::restartLogIntervals(); }
};

// A test that skips (a service or tool it needs is missing) leaves no failure behind. Where the
// whole suite is meant to run (VANTREL_NO_SKIP=1, set by scripts/test), each skip fails the run.
class SkippedTests : public ::testing::EmptyTestEventListener {
 public:
  void OnTestEnd(const ::testing::TestInfo& info) override {
    const ::testing::TestResult* result = info.result();
    if (!result->Skipped()) return;
    std::string why;
    for (int i = 0; i < result->total_part_count(); ++i) {
      if (result->GetTestPartResult(i).skipped()) why = result->GetTestPartResult(i).message();
    }
    skipped_.push_back(std::string(info.test_suite_name()) + "." + info.name() + ": " + why);
  }
  // Whether the run must fail for its skips; names each one.
  bool failRun() const {
    if (skipped_.empty()) return false;
    std::fprintf(stderr, "%zu test(s) skipped where every test must run (VANTREL_NO_SKIP=1):\n", skipped_.size());
    for (const std::string& line : skipped_) std::fprintf(stderr, "  %s\n", line.c_str());
    return true;
  }

 private:
  std::vector<std::string> skipped_;
};

bool noSkipsAllowed() {
  const char* value = std::getenv("VANTREL_NO_SKIP");
  return value != nullptr && std::string(value) == "1";
}

}  // namespace

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  auto& listeners = ::testing::UnitTest::GetInstance()->listeners();
  listeners.Append(new FreshLogIntervals);
  auto* skipped = new SkippedTests;
  listeners.Append(skipped);
  int rc = RUN_ALL_TESTS();
  if (rc == 0 && noSkipsAllowed() && skipped->failRun()) rc = 1;
  return rc;
}
