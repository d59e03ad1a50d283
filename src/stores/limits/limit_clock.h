#pragma once
// The rows of the limits keep times as Unix milliseconds of the clock of the process that wrote
// them: the processes of one site share one clock, or clocks kept within a fraction of a second
// of each other, which moves a window's edge by as much.
#include <chrono>
#include <cstdint>

namespace vt::stores {

using LimitClock = std::chrono::system_clock;

inline int64_t limitMillis(LimitClock::time_point t) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(t.time_since_epoch()).count();
}

}  // namespace vt::stores
