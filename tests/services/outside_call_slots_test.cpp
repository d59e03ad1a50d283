// The bounds on calls to an outside service: per service and per caller, given back when a call ends.
#include "services/outside_calls/call_slots.h"

#include <gtest/gtest.h>

#include <vector>

namespace vt::services {
namespace {

TEST(CallSlotsTest, BoundsEachCallerAndTheService) {
  CallSlots slots(3, 2);
  std::vector<CallSlots::Slot> held;
  for (const char* caller : {"a", "a"}) {
    auto slot = slots.tryTake(caller);
    ASSERT_TRUE(slot) << caller;
    held.push_back(std::move(*slot));
  }
  EXPECT_FALSE(slots.tryTake("a")) << "a caller's own bound";
  auto b = slots.tryTake("b");
  ASSERT_TRUE(b);
  EXPECT_FALSE(slots.tryTake("c")) << "the service's bound, whoever asks";
  EXPECT_EQ(slots.inUse(), 3u);

  held.pop_back();
  EXPECT_EQ(slots.inUse(), 2u);
  EXPECT_TRUE(slots.tryTake("c")) << "a finished call frees its slot";
  b.reset();
  EXPECT_TRUE(slots.tryTake("a"));
  held.clear();
  EXPECT_EQ(slots.inUse(), 0u);
}

}  // namespace
}  // namespace vt::services
