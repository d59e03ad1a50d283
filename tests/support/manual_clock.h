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
  // It starts at the steady clock's present, where the times other parts take from it lie.
  TimePoint now() const { return now_.load(); }
  void set(TimePoint at) { now_ = at; }
  void advance(std::chrono::steady_clock::duration by) { now_ = now_.load() + by; }
  // How often the code read it: a thread that reads the time on each of its rounds shows by the
  // count that it went round.
  uint64_t reads() const { return reads_.load(); }

 private:
  std::atomic<TimePoint> now_ = std::chrono::steady_clock::now();
  std::atomic<uint64_t> reads_ = 0;
};

}  // namespace vt::test
