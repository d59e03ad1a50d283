#pragma once
// A clock the test sets by hand, for what takes its time from a clock function (db::KeptClock):
// a bound is then crossed when the test says so, however fast or slow the threads run.
#include <atomic>
#include <chrono>
#include <functional>

namespace vt::test {

class TestClock {
 public:
  using time_point = std::chrono::steady_clock::time_point;

  // It starts at the steady clock's present, where the times other parts take from it lie.
  TestClock() : now_(std::chrono::steady_clock::now()) {}

  std::function<time_point()> clock() {
    return [this] { return now_.load(); };
  }
  time_point now() const { return now_.load(); }
  void set(time_point at) { now_ = at; }
  void advance(std::chrono::steady_clock::duration by) { now_ = now_.load() + by; }

 private:
  std::atomic<time_point> now_;
};

}  // namespace vt::test
