/*
 * Counts failed sign-ins per key in memory and tells how long a key must wait before the next try.
 * Callers ask waitFor, report a failure with recordFailure and drop the count with forget; one
 * mutex guards the shared table. The functions at the end hand out process-wide instances with
 * their own limits, whose counts are lost on restart.
 */
#include "accounts/login_throttle.h"

#include <algorithm>

namespace vt::accounts {

std::chrono::seconds LoginThrottle::waitAfter(int failures) const {
  if (failures < limits_.failuresBeforeWait) return std::chrono::seconds(0);
  const int over = failures - limits_.failuresBeforeWait + 1;
  std::chrono::seconds wait = limits_.firstWait;
  // With a threshold of 10, a first wait of 2s and a cap of 60s, failure 10 gives 2s, 11 gives 4s
  // and 15 gives 64s, cut to 60s. Stopping at the cap also keeps a long run from overflowing.
  for (int i = 1; i < over && wait < limits_.longestWait; ++i) wait *= 2;
  return std::min(wait, limits_.longestWait);
}

std::chrono::seconds LoginThrottle::waitFor(std::string_view key, Clock::time_point now) const {
  std::lock_guard lock(mu_);
  auto it = runs_.find(std::string(key));
  if (it == runs_.end() || now - it->second.last >= limits_.window) return std::chrono::seconds(0);
  const auto readyAt = it->second.last + waitAfter(it->second.failures);
  if (now >= readyAt) return std::chrono::seconds(0);
  // Rounded up, so a caller who waits the seconds told is not early.
  return std::chrono::ceil<std::chrono::seconds>(readyAt - now);
}

void LoginThrottle::recordFailure(std::string_view key, Clock::time_point now) {
  std::lock_guard lock(mu_);
  auto [it, added] = runs_.try_emplace(std::string(key));
  Run& run = it->second;
  if (!added && now - run.last >= limits_.window) run.failures = 0;
  ++run.failures;
  run.last = now;
  // Only a new key can grow the table, so repeated failures skip the scan.
  if (added && runs_.size() > limits_.maxTracked) pruneLocked(now);
}

void LoginThrottle::forget(std::string_view key) {
  std::lock_guard lock(mu_);
  runs_.erase(std::string(key));
}

// Drops finished runs first; when a flood of distinct keys leaves the table still too full, the
// runs with the oldest failures go, so memory stays bounded.
void LoginThrottle::pruneLocked(Clock::time_point now) {
  // The caller must hold mu_.
  std::erase_if(runs_, [&](const auto& entry) { return now - entry.second.last >= limits_.window; });
  while (runs_.size() > limits_.maxTracked) {
    auto oldest = std::min_element(runs_.begin(), runs_.end(),
                                   [](const auto& a, const auto& b) { return a.second.last < b.second.last; });
    runs_.erase(oldest);
  }
}

LoginThrottle& accountAtAddressLoginThrottle() {
  static LoginThrottle throttle;
  return throttle;
}

LoginThrottle& addressLoginThrottle() {
  static LoginThrottle throttle(LoginThrottle::Limits{.failuresBeforeWait = 20});
  return throttle;
}

LoginThrottle& accountLoginThrottle() {
  static LoginThrottle throttle(LoginThrottle::Limits{
      .failuresBeforeWait = 10, .firstWait = std::chrono::seconds(2), .longestWait = std::chrono::seconds(60)});
  return throttle;
}

}  // namespace vt::accounts
