#pragma once
// What every outgoing call runs under: a place among the bounded calls to its service, a
// deadline, and the caller's cancellation. There is no context without a place and a deadline,
// so no call can leave the process unbounded.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <memory>

#include "platform/base/error.h"
#include "platform/net/call_slots.h"

namespace vt::net {

struct CallContext {
  using Clock = std::chrono::steady_clock;

  // A call on `slot` that ends `timeout` from now at the latest.
  CallContext(std::shared_ptr<const CallSlot> slot, std::chrono::milliseconds timeout)
      : deadline(Clock::now() + timeout), slot(std::move(slot)) {}

  Clock::time_point deadline;
  std::shared_ptr<const std::atomic<bool>> cancelled;  // may be null
  std::shared_ptr<const CallSlot> slot;

  // The same call, ending `timeout` from now or at its own deadline, whichever comes first.
  CallContext within(std::chrono::milliseconds timeout) const {
    CallContext inner = *this;
    inner.deadline = std::min(deadline, Clock::now() + timeout);
    return inner;
  }
  // Time left until the deadline, never below one millisecond.
  std::chrono::milliseconds left() const {
    auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    return std::max(ms, std::chrono::milliseconds(1));
  }
  bool isCancelled() const { return cancelled && cancelled->load(); }
  // The error to give up with when the call may not go on, or success.
  Status check() const {
    if (!slot) return fail("outside call without a call slot");
    if (isCancelled()) return fail("context canceled");
    if (Clock::now() >= deadline) return fail("context deadline exceeded");
    return {};
  }
};

}  // namespace vt::net
