#pragma once
// How often one caller may use a route: one or more limits, each "so many per period", every
// limit a burst of that many at once and then one more each period/count (the generic cell rate
// algorithm). A caller's state is one time per limit, kept in memory for a bounded number of
// callers: past the bound, the callers whose windows are whole again (forgetting them loses
// nothing) go first, then the least recently seen.
#include <chrono>
#include <cstddef>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace vt::core {

struct RateLimit {
  int count = 1;
  std::chrono::seconds per{1};
};

class RateWindow {
 public:
  using Clock = std::chrono::steady_clock;

  // messageKey: the language key of the refusal the caller is shown.
  RateWindow(std::string messageKey, std::vector<RateLimit> limits, std::size_t maxCallers = 20000);

  // Counts one use by `caller` and answers nothing; or, when a limit is used up, counts nothing
  // and answers how long the caller must wait (at least a second).
  std::optional<std::chrono::seconds> take(std::string_view caller, Clock::time_point now);

  const std::string& messageKey() const { return messageKey_; }
  std::size_t callersKept() const;

 private:
  struct Caller {
    std::vector<Clock::time_point> nextFree;  // per limit: when its window is back to where it allows one more
    Clock::time_point lastSeen;
  };
  struct Limit {
    Clock::duration interval;   // period / count
    Clock::duration tolerance;  // period - interval: how far ahead the burst may run
  };
  void pruneLocked(Clock::time_point now);

  std::string messageKey_;
  std::vector<Limit> limits_;
  std::size_t maxCallers_;
  mutable std::mutex mu_;
  std::unordered_map<std::string, Caller> callers_;
};

}  // namespace vt::core
