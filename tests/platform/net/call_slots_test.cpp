// The bounds on calls to an outside service: per service, per caller and over several services,
// each place given back when the last context holding it ends.
#include "platform/net/call_slots.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <vector>

#include "platform/net/call_context.h"

namespace vt::net {
namespace {

using namespace std::chrono_literals;

TEST(CallSlotsTest, BoundsEachCallerAndTheService) {
  CallSlots slots(3, 2);
  std::vector<std::shared_ptr<const CallSlot>> held;
  for (const char* caller : {"a", "a"}) {
    auto slot = slots.tryTake(caller);
    ASSERT_TRUE(slot) << caller;
    held.push_back(std::move(slot));
  }
  EXPECT_FALSE(slots.tryTake("a")) << "a caller's own bound";
  auto b = slots.tryTake("b");
  ASSERT_TRUE(b);
  EXPECT_FALSE(slots.tryTake("c")) << "the service's bound, whoever asks";
  EXPECT_EQ(slots.inUse(), 3u);

  held.pop_back();
  EXPECT_EQ(slots.inUse(), 2u);
  EXPECT_TRUE(slots.tryTake("c")) << "a finished call frees its place";
  b.reset();
  EXPECT_TRUE(slots.tryTake("a"));
  held.clear();
  EXPECT_EQ(slots.inUse(), 0u);
}

TEST(CallSlotsTest, ASharedBoundSpansServicesAndARefusalTakesNothing) {
  CallSlots all(3, 3);
  CallSlots store(2, 2, &all), host(2, 2, &all);
  auto s1 = store.tryTake("m"), s2 = store.tryTake("n"), h1 = host.tryTake("m");
  ASSERT_TRUE(s1 && s2 && h1);
  EXPECT_FALSE(store.tryTake("o")) << "the store's own bound";
  EXPECT_EQ(all.inUse(), 3u) << "a refusal by the service gives its shared place back";
  EXPECT_FALSE(host.tryTake("o")) << "the host has room, the shared bound has none";
  EXPECT_EQ(host.inUse(), 1u);
  s1.reset();
  EXPECT_TRUE(host.tryTake("o"));
}

TEST(CallSlotsTest, APlaceLastsAsLongAsAnyContextMadeFromIt) {
  CallSlots slots(1, 1);
  std::optional<CallContext> outer(CallContext(slots.tryTake("x"), 2h));
  ASSERT_TRUE(outer->slot);
  CallContext inner = outer->within(1h);
  EXPECT_LE(inner.deadline, outer->deadline);
  EXPECT_EQ(outer->within(3h).deadline, outer->deadline) << "never later than the call's own deadline";
  outer.reset();
  EXPECT_FALSE(slots.tryTake("y")) << "the inner context still holds the place";
  EXPECT_TRUE(inner.check());
}

}  // namespace
}  // namespace vt::net
