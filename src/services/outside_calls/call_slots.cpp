/*
 * Counts the calls in progress against a total and a per-caller bound, both under one mutex.
 * tryTake raises the two counts and hands out a Slot, whose destructor lowers them through give,
 * so the CallSlots must outlive its slots.
 */
#include "services/outside_calls/call_slots.h"

namespace vt::services {

namespace {

// Out of the server's 32 workers: a hanging service keeps at most this many busy.
constexpr std::size_t kObjectStoreCalls = 8;
// Four callers at this bound fill all 8 places.
constexpr std::size_t kObjectStoreCallsPerMember = 2;
constexpr std::size_t kIdentityProviderCalls = 8;
constexpr std::size_t kIdentityProviderCallsPerAddress = 2;

}  // namespace

CallSlots::Slot::~Slot() {
  // A moved-from slot has no owner, so each place is given back once.
  if (owner_) owner_->give(caller_);
}

std::optional<CallSlots::Slot> CallSlots::tryTake(const std::string& caller) {
  std::lock_guard lock(mu_);
  std::size_t& mine = byCaller_[caller];
  if (used_ >= total_ || mine >= perCaller_) {
    // The lookup above may have just inserted this zero entry; erasing it keeps refused callers
    // from growing the map.
    if (mine == 0) byCaller_.erase(caller);
    return std::nullopt;
  }
  ++used_;
  ++mine;
  return Slot(this, caller);
}

void CallSlots::give(const std::string& caller) {
  std::lock_guard lock(mu_);
  --used_;
  auto it = byCaller_.find(caller);
  if (it != byCaller_.end() && --it->second == 0) byCaller_.erase(it);
}

std::size_t CallSlots::inUse() const {
  std::lock_guard lock(mu_);
  return used_;
}

CallSlots& objectStoreCallSlots() {
  static CallSlots slots(kObjectStoreCalls, kObjectStoreCallsPerMember);
  return slots;
}

CallSlots& identityProviderCallSlots() {
  static CallSlots slots(kIdentityProviderCalls, kIdentityProviderCallsPerAddress);
  return slots;
}

}  // namespace vt::services
