#pragma once
// Waiting for what a test expects to happen on another thread or in another process: the
// condition itself is polled, up to a bound far above what it takes on a busy machine, so that a
// slow scheduler makes a test slower, never red.
#include <chrono>
#include <functional>
#include <thread>

namespace vt::test {

// How long a test waits for what it expects of another thread or process, here and in the helpers
// that wait on a socket or a server.
inline constexpr std::chrono::seconds kWaitLimit{20};

// Whether the condition held within the limit (checked once more at its end).
inline bool eventually(const std::function<bool()>& condition, std::chrono::milliseconds limit = kWaitLimit) {
  const auto until = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < until) {
    if (condition()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return condition();
}

}  // namespace vt::test
