#include "services/hub/hub_refresh.h"

#include <thread>

#include "platform/net/http_client.h"
#include "services/outside_calls/outside_calls.h"

namespace vt::services {

using namespace vt::net;

bool HubRefresh::start(const std::string& url, bool force, OnResult onResult, std::function<bool()> served) {
  {
    std::lock_guard lock(mu_);
    if (running_) return true;
    if (!force && failure_ && std::chrono::steady_clock::now() - failedAt_ < retryAfter_) return false;
    if (!force && served && served()) return false;
    running_ = true;
  }
  const bool queued = runOutsideCallInBackground(OutsideService::Hub, timeout_, label_,
                                                 [this, url, onResult = std::move(onResult)](Result<CallContext> call) {
                                                   if (!call) {
                                                     finish(onResult(std::unexpected(call.error())));
                                                     return;
                                                   }
                                                   OutgoingRequest request;
                                                   request.url = url;
                                                   request.maxBodyBytes = maxBody_;
                                                   finish(onResult(sendRequest(request, *call)));
                                                 });
  if (!queued) finish("background queue full");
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
