#pragma once
// The background lane of the outside calls: work that calls a service waits, without holding a
// worker, for one of that service's few background places, in the order it came, and starts on
// the background executor as soon as a place is given back. The App makes one over its
// BackgroundWork and stops it; a test makes its own, with places of its own.
#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <thread>

#include "platform/base/error.h"
#include "platform/net/call_context.h"
#include "services/background/background_work.h"
#include "services/outside_calls/outside_calls.h"

namespace vt::services {

// Background works waiting for a place, all services together.
inline constexpr std::size_t kWaitingCallsLimit = 1000;

class BackgroundCalls {
 public:
  explicit BackgroundCalls(BackgroundWork& work);
  ~BackgroundCalls();  // stop()
  BackgroundCalls(const BackgroundCalls&) = delete;
  BackgroundCalls& operator=(const BackgroundCalls&) = delete;

  // Queues work that calls `service`: it starts behind the works queued before it, once it holds
  // a place (every call ends by its deadline, so every place is given back), with a call ending
  // `timeout` after it starts. Whether it was queued: false, logged as dropped, when
  // kWaitingCallsLimit works wait already or the lane has stopped.
  bool run(OutsideService service, std::chrono::milliseconds timeout, std::string label,
           std::function<void(Result<net::CallContext>)> work);

  std::size_t inUse(OutsideService service) const;
  std::size_t waiting(OutsideService service) const;

  // Drops the works still waiting (their number logged) and joins the lane's thread. Works that
  // started run on: the executor's stop waits for them.
  void stop();

 private:
  struct Lane;
  std::shared_ptr<Lane> lane_;  // shared with the works started, which give their places back to it
  std::thread thread_;
};

}  // namespace vt::services
