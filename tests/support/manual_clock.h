#pragma once
// A steady clock that stands still until the test moves it: code given it measures waits and ages
// by what the test decides, never by how fast a busy machine runs the test.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>

namespace vt::test {

class ManualClock {
 public:
  using TimePoint = std::chrono::steady_clock::time_point;

  ManualClock() = default;
  ManualClock(const ManualClock&) = delete;
  ManualClock& operator=(const ManualClock&) = delete;

  // The clock as the code under test takes it. It shares this object's time, and keeps it for
  // code that outlives the object (a published database handle the next test replaces).
  std::function<TimePoint()> source() {
    return [state = state_] {
      state->reads.fetch_add(1);
      return state->now.load();
    };
  }
  // It starts at the steady clock's present, where the times other parts take from it lie.
  TimePoint now() const { return state_->now.load(); }
  void set(TimePoint at) { state_->now = at; }
  void advance(std::chrono::steady_clock::duration by) { state_->now = state_->now.load() + by; }
  // How often the code read it: a thread that reads the time on each of its rounds shows by the
  // count that it went round.
  uint64_t reads() const { return state_->reads.load(); }

 private:
  struct State {
    std::atomic<TimePoint> now = std::chrono::steady_clock::now();
    std::atomic<uint64_t> reads = 0;
  };
  std::shared_ptr<State> state_ = std::make_shared<State>();
};

}  // namespace vt::test
