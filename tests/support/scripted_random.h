#pragma once
// Deterministic stand-ins for the captcha's random source.
#include <algorithm>
#include <deque>

#include "platform/base/random_source.h"

namespace vt::test {

// Returns the queued values first (each capped at n - 1), then `rest` capped the same way.
class ScriptedRandom final : public RandomSource {
 public:
  explicit ScriptedRandom(uint32_t rest, std::deque<uint32_t> queued = {}) : rest_(rest), queued_(std::move(queued)) {}
  uint32_t below(uint32_t n) override {
    if (n == 0) return 0;
    uint32_t v = rest_;
    if (!queued_.empty()) {
      v = queued_.front();
      queued_.pop_front();
    }
    return std::min(v, n - 1);
  }
  bool failed() const override { return failing; }

  bool failing = false;

 private:
  uint32_t rest_;
  std::deque<uint32_t> queued_;
};

inline constexpr uint32_t kAlwaysMax = UINT32_MAX;

}  // namespace vt::test
