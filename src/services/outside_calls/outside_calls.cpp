#include "services/outside_calls/outside_calls.h"

#include <algorithm>
#include <array>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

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
// Background works waiting for a place, all services together.
constexpr std::size_t kWaitingWorksLimit = 1000;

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

// Tells the works waiting for a background place that one was given back.
void placeGivenBack();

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
                                 {b.backgroundCalls, b.backgroundCalls, allBackground, placeGivenBack},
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
};

// The background works waiting for a place, each service's in the order they came. One thread
// starts them, woken when work comes and when a place is given back; when the executor's queue is
// full it tries again a second later. Made once and left running at exit.
class WaitLine {
 public:
  bool add(std::shared_ptr<WaitingWork> work) {
    {
      std::lock_guard lock(mu_);
      if (waiting_ >= kWaitingWorksLimit) return false;
      lines_[static_cast<std::size_t>(work->service)].push_back(std::move(work));
      ++waiting_;
      due_ = true;
      if (!thread_.joinable()) thread_ = std::thread([this] { run(); });
    }
    wake_.notify_one();
    return true;
  }

  void placeGivenBack() {
    {
      std::lock_guard lock(mu_);
      due_ = true;
    }
    wake_.notify_one();
  }

 private:
  void run() {
    std::unique_lock lock(mu_);
    for (;;) {
      wake_.wait(lock, [this] { return due_; });
      due_ = false;
      if (startWaiting(lock)) continue;
      // The places given back by the refusal must not wake this loop at once.
      const auto retry = std::chrono::steady_clock::now() + std::chrono::seconds(1);
      wake_.wait_until(lock, retry, [] { return false; });
      due_ = true;
    }
  }

  // Starts every waiting work that finds a place, one service after the other; false when the
  // executor refused one (it waits again at the head of its line).
  bool startWaiting(std::unique_lock<std::mutex>& lock) {
    for (bool started = true; started;) {
      started = false;
      for (std::deque<std::shared_ptr<WaitingWork>>& line : lines_) {
        if (line.empty()) continue;
        std::shared_ptr<WaitingWork> work = line.front();
        auto slot = slotsOf(work->service).background.tryTake(work->label);
        if (!slot) continue;
        line.pop_front();
        --waiting_;
        lock.unlock();
        const bool taken = tryRunInBackground(
            work->label, [work, slot = std::move(slot)] { work->work(CallContext(slot, work->timeout)); });
        lock.lock();
        if (!taken) {
          line.push_front(std::move(work));
          ++waiting_;
          return false;
        }
        started = true;
      }
    }
    return true;
  }

  std::mutex mu_;
  std::condition_variable wake_;
  std::array<std::deque<std::shared_ptr<WaitingWork>>, kBounds.size()> lines_;
  std::size_t waiting_ = 0;
  bool due_ = false;
  std::thread thread_;
};

WaitLine& waitLine() {
  static WaitLine* line = new WaitLine();
  return *line;
}

void placeGivenBack() { waitLine().placeGivenBack(); }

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
  if (!slot) return busy(service);
  return CallContext(std::move(slot), timeout);
}

bool runOutsideCallInBackground(OutsideService service, std::chrono::milliseconds timeout, std::string label,
                                std::function<void(Result<CallContext>)> work) {
  if (waitLine().add(std::make_shared<WaitingWork>(WaitingWork{service, timeout, label, std::move(work)}))) return true;
  logf("%s dropped: %zu works wait for outside services", label.c_str(), kWaitingWorksLimit);
  return false;
}

std::size_t requestCallsInUse(OutsideService service) { return slotsOf(service).request.inUse(); }
std::size_t backgroundCallsInUse(OutsideService service) { return slotsOf(service).background.inUse(); }

}  // namespace vt::services
