#pragma once
// A call context for tests that drive an outgoing client directly: a place among test-only
// bounds wide enough never to refuse, and a deadline.
#include <chrono>

#include "platform/net/call_context.h"

namespace vt::test {

inline net::CallContext testCall(std::chrono::milliseconds timeout = std::chrono::seconds(30)) {
  static net::CallSlots slots(1024, 1024);
  return net::CallContext(slots.tryTake("test"), timeout);
}

}  // namespace vt::test
