#pragma once
// The caller's deadline and cancellation, applied to each outgoing request made for it.
#include <atomic>
#include <chrono>
#include <memory>
#include <optional>

#include "platform/base/error.h"

namespace vt::net {

struct CallContext {
  std::optional<std::chrono::steady_clock::time_point> deadline;
  std::shared_ptr<const std::atomic<bool>> cancelled;  // may be null

  static CallContext withTimeout(std::chrono::milliseconds timeout) {
    return CallContext{std::chrono::steady_clock::now() + timeout, nullptr};
  }
  bool isCancelled() const { return cancelled && cancelled->load(); }
  // The error to give up with when the call may not go on, or success.
  Status check() const {
    if (isCancelled()) return fail("context canceled");
    if (deadline && std::chrono::steady_clock::now() >= *deadline) return fail("context deadline exceeded");
    return {};
  }
};

}  // namespace vt::net
