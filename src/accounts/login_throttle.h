#pragma once
// Slows down password guessing: after a run of failed sign-ins for one account name or from one
// address, further attempts must wait, the wait doubling with each failure up to a limit. Kept in
// memory only; a quiet quarter of an hour forgets a run.
#include <chrono>
#include <cstddef>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>

namespace vt::accounts {

class LoginThrottle {
 public:
  using Clock = std::chrono::steady_clock;

  struct Limits {
    int failuresBeforeWait = 5;            // failures in a window after which attempts wait
    std::chrono::seconds window{15 * 60};  // a run ends this long after its last failure
    std::chrono::seconds firstWait{5};     // wait after that failure, doubled after each further one
    std::chrono::seconds longestWait{5 * 60};
    std::size_t maxTracked = 20000;  // keys kept before the oldest runs are dropped
  };

  LoginThrottle() = default;
  explicit LoginThrottle(Limits limits) : limits_(limits) {}

  // Seconds the key must still wait before its next attempt; 0 when it may try now.
  std::chrono::seconds waitFor(std::string_view key, Clock::time_point now) const;
  void recordFailure(std::string_view key, Clock::time_point now);
  void forget(std::string_view key);

 private:
  struct Run {
    int failures = 0;
    Clock::time_point last;
  };
  std::chrono::seconds waitAfter(int failures) const;
  void pruneLocked(Clock::time_point now);

  Limits limits_;
  mutable std::mutex mu_;
  std::unordered_map<std::string, Run> runs_;
};

// The sign-in form's throttles. By the name typed (lower-cased) from one address, strictly; by
// client address, which many people may share, with a larger allowance; and by the name alone,
// wherever the guesses come from (an address is cheap to change behind a proxy), with waits short
// enough that guessing elsewhere never locks the owner out for long.
LoginThrottle& accountAtAddressLoginThrottle();
LoginThrottle& addressLoginThrottle();
LoginThrottle& accountLoginThrottle();

}  // namespace vt::accounts
