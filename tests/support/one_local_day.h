#pragma once
// For a test of what the code counts per local day, a day it takes from the wall clock at each
// step: a test that ran across midnight would see the count start again between two steps.
#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <ctime>
#include <functional>

namespace vt::test {

// The local day of a moment, as a number that changes at each local midnight.
inline int localDayOf(std::time_t when) {
  std::tm local{};
  localtime_r(&when, &local);
  return local.tm_year * 1000 + local.tm_yday;
}

// Runs `round` (given its number, from 0, to keep apart what each round makes) until one round
// runs within one local day, and reports that round's failures only.
inline void withinOneLocalDay(const std::function<void(int round)>& round) {
  for (int n = 0;; ++n) {
    const int day = localDayOf(std::time(nullptr));
    ::testing::TestPartResultArray results;
    {
      ::testing::ScopedFakeTestPartResultReporter capture(
          ::testing::ScopedFakeTestPartResultReporter::INTERCEPT_ONLY_CURRENT_THREAD, &results);
      round(n);
    }
    if (localDayOf(std::time(nullptr)) != day) continue;
    for (int i = 0; i < results.size(); ++i) {
      const ::testing::TestPartResult& result = results.GetTestPartResult(i);
      if (result.failed()) {
        ADD_FAILURE_AT(result.file_name() ? result.file_name() : "(unknown)", result.line_number()) << result.message();
      }
    }
    return;
  }
}

}  // namespace vt::test
