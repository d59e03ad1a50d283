#pragma once
// What a wait or an age is measured by: the steady clock, or a clock a test gives and moves, so that
// a test decides when a bound is reached rather than how fast a busy machine runs it.
#include <chrono>
#include <functional>

namespace vt {

using SteadyClock = std::function<std::chrono::steady_clock::time_point()>;

// The time on `clock`; on the steady clock when none was given.
inline std::chrono::steady_clock::time_point steadyNow(const SteadyClock& clock) {
  return clock ? clock() : std::chrono::steady_clock::now();
}

}  // namespace vt
