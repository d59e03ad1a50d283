/*
 * Counts the places taken, in all and per client, under one mutex; take hands one out as a Place
 * whose destructor returns it, so this object must outlive them.
 */
#include "core/web/mark_wait_places.h"

#include <utility>

namespace vt::core {

// The moved-from Place is left with null and returns nothing, so the place is given back once.
MarkWaitPlaces::Place::Place(Place&& other) noexcept
    : places_(std::exchange(other.places_, nullptr)), client_(std::move(other.client_)) {}

MarkWaitPlaces::Place::~Place() {
  if (places_) places_->giveBack(client_);
}

MarkWaitPlaces::Place MarkWaitPlaces::take(std::string_view client) {
  std::lock_guard lock(mutex_);
  if (held_ >= bounds_.total) return Place(nullptr, {});
  int& ofClient = byClient_[std::string(client)];
  if (ofClient >= bounds_.perClient) return Place(nullptr, {});
  ++ofClient;
  ++held_;
  return Place(this, std::string(client));
}

int MarkWaitPlaces::held() const {
  std::lock_guard lock(mutex_);
  return held_;
}

void MarkWaitPlaces::giveBack(const std::string& client) {
  std::lock_guard lock(mutex_);
  --held_;
  // Erasing at zero keeps the map from growing with every client that ever waited.
  if (auto it = byClient_.find(client); it != byClient_.end() && --it->second == 0) byClient_.erase(it);
}

}  // namespace vt::core
