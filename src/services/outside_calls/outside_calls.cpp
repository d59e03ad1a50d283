/*
 * Hands out places for calls to outside services and wraps each in a CallContext with a timeout.
 * beginOutsideCall confirms access, works out the caller and asks requestCall for a place; when it
 * returns empty the response is already written and the handler just stops. Request calls and
 * own-thread calls draw on separate slot tables, both indexed by the OutsideService value. The
 * pointer handed to a context owns its slot and the tables behind it, so letting go of it is what
 * gives the place back.
 */
#include "services/outside_calls/outside_calls.h"

#include <array>
#include <memory>
#include <string>

#include "core/view/error_reply.h"
#include "core/web/client_address.h"
#include "core/web/request_helpers.h"
#include "services/outside_calls/service_bounds.h"
#include "services/site_work/site_work.h"

namespace vt::services {

using namespace vt::core;
using namespace vt::net;

namespace {

// Work with threads of its own is bounded by those threads; this only keeps a runaway in check.
constexpr std::size_t kOwnThreadCalls = 64;

// A call on `slot` that keeps the places it came from alive until the slot is given back to them.
CallContext heldBy(std::shared_ptr<OutsideCallPlaces> places, std::shared_ptr<const CallSlot> slot,
                   std::chrono::milliseconds timeout) {
  struct Held {
    std::shared_ptr<OutsideCallPlaces> places;
    std::shared_ptr<const CallSlot> slot;  // given back first: a struct's members go in reverse order
  };
  auto held = std::make_shared<Held>(Held{std::move(places), std::move(slot)});
  // Read before `held` is moved from on the next line; after the move it is null and could not be
  // followed.
  const CallSlot* place = held->slot.get();
  // The aliasing constructor: the pointer shows the slot but shares ownership of the whole Held,
  // so the tables live as long as the context's copy of it.
  return CallContext(std::shared_ptr<const CallSlot>(std::move(held), place), timeout);
}

}  // namespace

// One site's request workers share the bound over all services.
struct OutsideCallPlaces::Places {
  template <class Make>
  static std::array<std::unique_ptr<CallSlots>, kServiceBounds.size()> perService(Make make) {
    std::array<std::unique_ptr<CallSlots>, kServiceBounds.size()> made;
    for (std::size_t i = 0; i < made.size(); ++i) made[i] = make(kServiceBounds[i]);
    return made;
  }

  // Must stay declared above `request`: each slot set there keeps this address, and reverse
  // destruction lets it outlive them.
  CallSlots allRequests{kRequestCallsAll, kRequestCallsAll};
  // A call has to fit three bounds: its service's, its caller's and the shared one. The service
  // bounds add up to 30 (8+6+4+8+2+2) against 16 shared, so a call can be refused while its own
  // service still has room.
  std::array<std::unique_ptr<CallSlots>, kServiceBounds.size()> request = perService([this](const ServiceBounds& b) {
    return std::make_unique<CallSlots>(b.requestCalls, b.requestCallsPerCaller, &allRequests);
  });
  // No shared bound here, and a single job may take all 64 places of a service.
  std::array<std::unique_ptr<CallSlots>, kServiceBounds.size()> ownThread =
      perService([](const ServiceBounds&) { return std::make_unique<CallSlots>(kOwnThreadCalls, kOwnThreadCalls); });
};

OutsideCallPlaces::OutsideCallPlaces() : places_(std::make_unique<Places>()) {}
// Defined here because deleting through unique_ptr needs the complete Places type.
OutsideCallPlaces::~OutsideCallPlaces() = default;

std::shared_ptr<OutsideCallPlaces> OutsideCallPlaces::make() {
  // The constructor is private, out of make_shared's reach. Shared ownership is required:
  // shared_from_this in the call methods throws without it.
  return std::shared_ptr<OutsideCallPlaces>(new OutsideCallPlaces());
}

std::optional<CallContext> OutsideCallPlaces::requestCall(OutsideService service, std::string_view caller,
                                                          std::chrono::milliseconds timeout) {
  auto slot = places_->request[static_cast<std::size_t>(service)]->tryTake(caller);
  if (!slot) return std::nullopt;
  return heldBy(shared_from_this(), std::move(slot), timeout);
}

Result<CallContext> OutsideCallPlaces::ownThreadCall(OutsideService service, std::string_view job,
                                                     std::chrono::milliseconds timeout) {
  auto slot = places_->ownThread[static_cast<std::size_t>(service)]->tryTake(job);
  if (!slot) return failUnavailable(std::string(boundsOf(service).name) + " busy");
  return heldBy(shared_from_this(), std::move(slot), timeout);
}

std::size_t OutsideCallPlaces::requestCallsInUse(OutsideService service) const {
  return places_->request[static_cast<std::size_t>(service)]->inUse();
}

std::string memberCaller(int64_t userID) { return "member:" + std::to_string(userID); }

std::string outsideCaller(const http::Request& req, const RouteContext& ctx) {
  // A member counts by id from whatever address, so member 7 is "member:7" everywhere; visitors
  // with the same client key share one allowance.
  if (ctx.viewer()) return memberCaller(ctx.viewer()->ID);
  return "address:" + clientKey(req);
}

std::optional<CallContext> beginOutsideCall(const http::Request& req, http::Response& res, const RouteContext& ctx,
                                            OutsideService service, std::chrono::milliseconds timeout) {
  // A call made for a member goes out only on access the database still grants.
  if (Status confirmed = ctx.confirmAccess(); !confirmed) {
    core::respondError(req, res, confirmed.error());
    return std::nullopt;
  }
  // Taken only after access is confirmed, so a refused request uses up no place.
  auto call = ctx.work().places().requestCall(service, outsideCaller(req, ctx), timeout);
  if (!call) respondOutsideServiceBusy(req, res, service);
  return call;
}

void respondOutsideServiceBusy(const http::Request& req, http::Response& res, OutsideService service) {
  const std::string busyKey(boundsOf(service).busyMessage);
  core::respondError(req, res,
                     Error{"no free place for an outside call", ErrorKind::Unavailable, DbCondition::None, busyKey});
  res.setHeader("Retry-After", std::to_string(kOutsideBusyRetryAfterSeconds));
}

}  // namespace vt::services
