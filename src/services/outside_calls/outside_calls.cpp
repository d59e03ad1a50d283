#include "services/outside_calls/outside_calls.h"

#include <algorithm>
#include <array>
#include <memory>
#include <string>

#include "core/view/error_reply.h"
#include "core/web/client_address.h"
#include "core/web/request_helpers.h"
#include "platform/base/log.h"
#include "services/background/background_task.h"

namespace vt::services {

using namespace vt::core;
using namespace vt::net;

namespace {

// Out of the server's 32 request workers, calls to all outside services together may hold at
// most half; the rest always serve pages. Out of the background executor's workers, one is
// always left to work that calls no service (the mail log, the archive sweeps).
constexpr std::size_t kRequestCallsAll = 16;
constexpr std::size_t kBackgroundCallsAll = kBackgroundWorkers - 1;
// Work with threads of its own is bounded by those threads; this only keeps a runaway in check.
constexpr std::size_t kOwnThreadCalls = 64;

struct ServiceBounds {
  OutsideService service;
  const char* name;         // in logs and failures
  const char* busyMessage;  // language key of the 503 answer
  std::size_t requestCalls;
  std::size_t requestCallsPerCaller;
  std::size_t backgroundCalls;
};

// In the order of OutsideService.
constexpr std::array<ServiceBounds, 6> kBounds{{
    {OutsideService::ObjectStore, "object store", "upload_store_busy", 8, 2, 2},
    {OutsideService::FileHost, "file host", "file_host_busy", 6, 2, 1},
    {OutsideService::Hub, "official hub", "hub_busy", 4, 2, 2},
    {OutsideService::IdentityProvider, "identity provider", "oauth_provider_busy", 8, 2, 1},
    {OutsideService::AI, "AI provider", "outside_service_busy", 2, 1, 2},
    {OutsideService::Mail, "mail server", "outside_service_busy", 2, 1, 2},
}};

constexpr bool boundsInServiceOrder() {
  for (std::size_t i = 0; i < kBounds.size(); ++i)
    if (static_cast<std::size_t>(kBounds[i].service) != i) return false;
  return true;
}
static_assert(boundsInServiceOrder());

const ServiceBounds& boundsOf(OutsideService service) { return kBounds[static_cast<std::size_t>(service)]; }

// The places of one service in each lane.
struct ServiceSlots {
  CallSlots request;
  CallSlots background;
  CallSlots ownThread;
};

ServiceSlots& slotsOf(OutsideService service) {
  // Made once and never destroyed: a slot may be given back while the process ends.
  static std::array<ServiceSlots*, kBounds.size()> slots = [] {
    auto* allRequests = new CallSlots(kRequestCallsAll, kRequestCallsAll);
    auto* allBackground = new CallSlots(kBackgroundCallsAll, kBackgroundCallsAll);
    std::array<ServiceSlots*, kBounds.size()> made{};
    for (std::size_t i = 0; i < kBounds.size(); ++i) {
      const ServiceBounds& b = kBounds[i];
      made[i] = new ServiceSlots{{b.requestCalls, b.requestCallsPerCaller, allRequests},
                                 {b.backgroundCalls, b.backgroundCalls, allBackground},
                                 {kOwnThreadCalls, kOwnThreadCalls}};
    }
    return made;
  }();
  return *slots[static_cast<std::size_t>(service)];
}

std::unexpected<Error> busy(OutsideService service) {
  return failUnavailable(std::string(boundsOf(service).name) + " busy");
}

// One background work waiting for its place.
struct WaitingWork {
  OutsideService service;
  std::chrono::milliseconds timeout;
  std::string label;
  std::function<void(Result<CallContext>)> work;
  std::chrono::steady_clock::time_point since = std::chrono::steady_clock::now();
  int tries = 0;
};

// Runs on a background worker: with a place, or back on the timer without holding the worker.
void tryWaitingWork(const std::shared_ptr<WaitingWork>& w) {
  if (auto slot = slotsOf(w->service).background.tryTake(w->label)) {
    w->work(CallContext(std::move(slot), w->timeout));
    return;
  }
  if (std::chrono::steady_clock::now() - w->since >= kBackgroundCallPatience) {
    logf("%s: %s stayed busy, given up", w->label.c_str(), boundsOf(w->service).name);
    w->work(busy(w->service));
    return;
  }
  // 1, 2, 4, ... seconds, then every 30 seconds.
  const auto delay = std::chrono::seconds(std::min(30, 1 << std::min(w->tries++, 5)));
  if (!runInBackgroundAfter(delay, w->label, [w] { tryWaitingWork(w); })) w->work(busy(w->service));
}

}  // namespace

std::string memberCaller(int64_t userID) { return "member:" + std::to_string(userID); }

std::string outsideCaller(const http::Request& req, const RouteContext& ctx) {
  if (ctx.viewer()) return memberCaller(ctx.viewer()->ID);
  return "address:" + getClientIP(req, &ctx.config());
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
  if (!slot) return busy(service);
  return CallContext(std::move(slot), timeout);
}

bool runOutsideCallInBackground(OutsideService service, std::chrono::milliseconds timeout, std::string label,
                                std::function<void(Result<CallContext>)> work) {
  auto waiting = std::make_shared<WaitingWork>(WaitingWork{service, timeout, label, std::move(work)});
  return runInBackground(std::move(label), [waiting] { tryWaitingWork(waiting); });
}

std::size_t requestCallsInUse(OutsideService service) { return slotsOf(service).request.inUse(); }
std::size_t backgroundCallsInUse(OutsideService service) { return slotsOf(service).background.inUse(); }

}  // namespace vt::services
