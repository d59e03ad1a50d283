/*
 * Counts calls in flight, in total and per caller: tryTake hands out a CallSlot whose destruction
 * calls give, and a place in the shared bound is taken before the service's own.
 */
#include "platform/net/call_slots.h"

namespace vt::net {

CallSlot::~CallSlot() {
  // The shared place first, so that whoever hears of the given-back place finds both free.
  shared_.reset();
  owner_->give(caller_);
}

std::shared_ptr<const CallSlot> CallSlots::tryTake(std::string_view caller) {
  std::shared_ptr<const CallSlot> shared;
  if (shared_) {
    shared = shared_->tryTake(caller);
    if (!shared) return nullptr;
  }
  std::lock_guard lock(mu_);
  auto it = byCaller_.find(caller);
  const std::size_t mine = it == byCaller_.end() ? 0 : it->second;
  // On refusal, the shared place just taken is given back as `shared` goes out of scope, after the
  // lock is released.
  if (used_ >= total_ || mine >= perCaller_) return nullptr;
  ++used_;
  if (it == byCaller_.end()) it = byCaller_.emplace(std::string(caller), 0).first;
  ++it->second;
  return std::shared_ptr<const CallSlot>(new CallSlot(this, std::string(caller), std::move(shared)));
}

void CallSlots::give(const std::string& caller) {
  {
    std::lock_guard lock(mu_);
    --used_;
    auto it = byCaller_.find(caller);
    // Dropping callers at zero keeps the map to those with calls in flight.
    if (it != byCaller_.end() && --it->second == 0) byCaller_.erase(it);
  }
  if (givenBack_) givenBack_();
}

std::size_t CallSlots::inUse() const {
  std::lock_guard lock(mu_);
  return used_;
}

}  // namespace vt::net
