/*
 * Runs one hub request at a time on the background calls and remembers how the last one ended.
 * start claims the single place under the mutex, then queues the work; the work hands the reply to
 * the caller's callback, whose returned text becomes the outcome. A shared Ending object carries
 * that text to finish, which frees the place and records the failure or clears it.
 */
#include "services/hub/hub_refresh.h"

#include <thread>

#include "platform/net/http_client.h"

namespace vt::services {

using namespace vt::net;

bool HubRefresh::start(BackgroundCalls& calls, const std::string& url, bool force, OnResult onResult,
                       std::function<bool()> served) {
  {
    std::lock_guard lock(mu_);
    if (running_) return true;
    if (!force && failure_ && std::chrono::steady_clock::now() - failedAt_ < retryAfter_) return false;
    // served runs with mu_ held, so it must not call back into this object: the mutex is not
    // recursive.
    if (!force && served && served()) return false;
    running_ = true;
  }
  // Ends the request once, whether its work ran or was dropped unrun.
  struct Ending {
    HubRefresh& refresh;
    std::string failure = "the site's background work stopped";
    ~Ending() { refresh.finish(std::move(failure)); }
  };
  // Work and start share this object; the last owner to let go triggers finish, so mu_ must be
  // free by then.
  auto ending = std::make_shared<Ending>(*this);
  const bool queued =
      calls.run(OutsideService::Hub, timeout_, label_, [this, url, onResult, ending](Result<CallContext> call) {
        if (!call) {
          ending->failure = onResult(std::unexpected(call.error()));
          return;
        }
        OutgoingRequest request;
        request.url = url;
        request.maxBodyBytes = maxBody_;
        ending->failure = onResult(sendRequest(request, *call));
      });
  if (!queued) ending->failure = "background queue full";
  return queued;
}

bool HubRefresh::running() const {
  std::lock_guard lock(mu_);
  return running_;
}

std::optional<std::string> HubRefresh::lastFailure() const {
  std::lock_guard lock(mu_);
  return failure_;
}

void HubRefresh::forget() {
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (running() && std::chrono::steady_clock::now() < until)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  // Polling took the lock only briefly each time, leaving finish able to get in.
  std::lock_guard lock(mu_);
  failure_.reset();
}

void HubRefresh::finish(std::string failure) {
  std::lock_guard lock(mu_);
  running_ = false;
  if (failure.empty()) {
    failure_.reset();
  } else {
    failure_ = std::move(failure);
    failedAt_ = std::chrono::steady_clock::now();
  }
}

}  // namespace vt::services
