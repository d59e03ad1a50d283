#pragma once
// A steady clock that stands still until the test moves it: code given it measures waits and ages
// by what the test decides, never by how fast a busy machine runs the test.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>

namespace vt::test {

class ManualClock {
 public:
  using TimePoint = std::chrono::steady_clock::time_point;

  // The clock as the code under test takes it; it reads this object, which outlives that code.
  std::function<TimePoint()> source() {
    return [this] {
      reads_.fetch_add(1);
      return now();
    };
  }
  TimePoint now() const { return start_ + std::chrono::milliseconds(offset_.load()); }
  void advance(std::chrono::milliseconds by) { offset_ += by.count(); }
  // How often the code read it: a thread that reads the time on each of its rounds shows by the
  // count that it went round.
  uint64_t reads() const { return reads_.load(); }

 private:
  const TimePoint start_ = std::chrono::steady_clock::now();
  std::atomic<int64_t> offset_ = 0;
  std::atomic<uint64_t> reads_ = 0;
};

}  // namespace vt::test
