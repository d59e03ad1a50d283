#pragma once
// A request to the official hub that no page waits for. It runs on the site's background calls,
// one at a time, on one of the hub's places; the page answers at once from what
// the last request left (a kept reply, or a note that it is on its way or failed). A failed
// request is not repeated for a while unless a refresh is forced.
#include <chrono>
#include <cstddef>
#include <functional>
#include <mutex>
#include <optional>
#include <string>

#include "platform/base/error.h"
#include "platform/net/http_transfer.h"
#include "services/outside_calls/background_calls.h"

namespace vt::services {

class HubRefresh {
 public:
  // What the request brought; the failure text to keep (and show), or empty for a success.
  using OnResult = std::function<std::string(const Result<net::HttpReply>& reply)>;

  HubRefresh(std::string label, std::chrono::seconds timeout, std::size_t maxBody, std::chrono::seconds retryAfter)
      : label_(std::move(label)), timeout_(timeout), maxBody_(maxBody), retryAfter_(retryAfter) {}
  HubRefresh(const HubRefresh&) = delete;
  HubRefresh& operator=(const HubRefresh&) = delete;

  // Starts a request for url unless one is under way or, without force, the last one failed
  // less than retryAfter ago or `served` says what a finished request left still serves (asked
  // under the same lock that ends a request, so a request ending meanwhile is not repeated).
  // Whether a request is under way afterwards. A request dropped unrun (the calls stopped) ends
  // as a failure.
  bool start(BackgroundCalls& calls, const std::string& url, bool force, OnResult onResult,
             std::function<bool()> served = {});
  bool running() const;
  // The failure of the last finished request, if it failed.
  std::optional<std::string> lastFailure() const;
  // Waits (a few seconds at most) for a running request to end, then forgets the last failure.
  void forget();

 private:
  void finish(std::string failure);

  const std::string label_;
  const std::chrono::seconds timeout_;
  const std::size_t maxBody_;
  const std::chrono::seconds retryAfter_;
  mutable std::mutex mu_;
  bool running_ = false;
  std::optional<std::string> failure_;
  std::chrono::steady_clock::time_point failedAt_;
};

}  // namespace vt::services
