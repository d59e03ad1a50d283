#include "services/outside_calls/outside_calls.h"

#include <array>
#include <memory>
#include <string>

#include "core/view/error_reply.h"
#include "core/web/client_address.h"
#include "core/web/request_helpers.h"
#include "services/outside_calls/service_bounds.h"

namespace vt::services {

using namespace vt::core;
using namespace vt::net;

namespace {

// Work with threads of its own is bounded by those threads; this only keeps a runaway in check.
constexpr std::size_t kOwnThreadCalls = 64;

// The places of one service for the request workers and for work with threads of its own: the
// process has one set of request workers, so these bounds are the process's.
struct ServiceSlots {
  CallSlots request;
  CallSlots ownThread;
};

ServiceSlots& slotsOf(OutsideService service) {
  // Made once and never destroyed: a slot may be given back while the process ends.
  static std::array<ServiceSlots*, kServiceBounds.size()> slots = [] {
    auto* allRequests = new CallSlots(kRequestCallsAll, kRequestCallsAll);
    std::array<ServiceSlots*, kServiceBounds.size()> made{};
    for (std::size_t i = 0; i < kServiceBounds.size(); ++i) {
      const ServiceBounds& b = kServiceBounds[i];
      made[i] =
          new ServiceSlots{{b.requestCalls, b.requestCallsPerCaller, allRequests}, {kOwnThreadCalls, kOwnThreadCalls}};
    }
    return made;
  }();
  return *slots[static_cast<std::size_t>(service)];
}

}  // namespace

std::string memberCaller(int64_t userID) { return "member:" + std::to_string(userID); }

std::string outsideCaller(const http::Request& req, const RouteContext& ctx) {
  if (ctx.viewer()) return memberCaller(ctx.viewer()->ID);
  return "address:" + clientKey(req);
}

std::optional<CallContext> requestCall(OutsideService service, std::string_view caller,
                                       std::chrono::milliseconds timeout) {
  auto slot = slotsOf(service).request.tryTake(caller);
  if (!slot) return std::nullopt;
  return CallContext(std::move(slot), timeout);
}

std::optional<CallContext> beginOutsideCall(const http::Request& req, http::Response& res, const RouteContext& ctx,
                                            OutsideService service, std::chrono::milliseconds timeout) {
  auto call = requestCall(service, outsideCaller(req, ctx), timeout);
  if (!call) respondOutsideServiceBusy(req, res, service);
  return call;
}

void respondOutsideServiceBusy(const http::Request& req, http::Response& res, OutsideService service) {
  const std::string busyKey(boundsOf(service).busyMessage);
  core::respondError(req, res,
                     Error{"no free place for an outside call", ErrorKind::Unavailable, DbCondition::None, busyKey});
  res.setHeader("Retry-After", std::to_string(kOutsideBusyRetryAfterSeconds));
}

Result<CallContext> ownThreadCall(OutsideService service, std::string_view job, std::chrono::milliseconds timeout) {
  auto slot = slotsOf(service).ownThread.tryTake(job);
  if (!slot) return failUnavailable(std::string(boundsOf(service).name) + " busy");
  return CallContext(std::move(slot), timeout);
}

std::size_t requestCallsInUse(OutsideService service) { return slotsOf(service).request.inUse(); }

}  // namespace vt::services
