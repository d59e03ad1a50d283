#include "services/outside_calls/background_calls.h"

#include <array>
#include <condition_variable>
#include <deque>
#include <mutex>

#include "platform/base/log.h"
#include "platform/net/call_slots.h"
#include "services/outside_calls/service_bounds.h"

namespace vt::services {

using namespace vt::net;

// The places and the line of waiting works. The thread starts works, woken when work comes and
// when a place is given back; when the executor's queue is full it tries again a second later.
struct BackgroundCalls::Lane {
  struct WaitingWork {
    std::chrono::milliseconds timeout;
    std::string label;
    std::function<void(Result<CallContext>)> work;
  };

  explicit Lane(BackgroundWork& work) : executor(work) {}

  BackgroundWork& executor;
  CallSlots all{kBackgroundCallsAll, kBackgroundCallsAll};
  std::array<std::unique_ptr<CallSlots>, kServiceBounds.size()> places = [this] {
    std::array<std::unique_ptr<CallSlots>, kServiceBounds.size()> made;
    for (std::size_t i = 0; i < made.size(); ++i) {
      const std::size_t n = kServiceBounds[i].backgroundCalls;
      made[i] = std::make_unique<CallSlots>(n, n, &all, [this] { wake(); });
    }
    return made;
  }();

  mutable std::mutex mu;
  std::condition_variable woken;
  std::array<std::deque<WaitingWork>, kServiceBounds.size()> lines;
  std::size_t waitingAll = 0;
  bool due = false;
  bool stopping = false;

  void wake() {
    {
      std::lock_guard lock(mu);
      due = true;
    }
    woken.notify_one();
  }

  void run(const std::shared_ptr<Lane>& self) {
    std::unique_lock lock(mu);
    while (!stopping) {
      woken.wait(lock, [this] { return due || stopping; });
      due = false;
      if (stopping || startWaiting(lock, self)) continue;
      // The places given back by the refusal must not wake this loop at once.
      const auto retry = std::chrono::steady_clock::now() + std::chrono::seconds(1);
      woken.wait_until(lock, retry, [this] { return stopping; });
      due = true;
    }
  }

  // Starts every waiting work that finds a place, one service after the other; false when the
  // executor refused one (it waits again at the head of its line).
  bool startWaiting(std::unique_lock<std::mutex>& lock, const std::shared_ptr<Lane>& self) {
    for (bool started = true; started;) {
      started = false;
      for (std::size_t i = 0; i < lines.size(); ++i) {
        std::deque<WaitingWork>& line = lines[i];
        if (line.empty()) continue;
        auto slot = places[i]->tryTake(line.front().label);
        if (!slot) continue;
        auto work = std::make_shared<WaitingWork>(std::move(line.front()));
        line.pop_front();
        --waitingAll;
        lock.unlock();
        // The lane outlives the place: a struct's members go in reverse order, the place first.
        struct Held {
          std::shared_ptr<Lane> lane;
          std::shared_ptr<const CallSlot> slot;
        };
        const bool taken = executor.tryRun(work->label, [work, held = Held{self, std::move(slot)}]() mutable {
          work->work(CallContext(std::move(held.slot), work->timeout));
        });
        lock.lock();
        if (!taken) {
          line.push_front(std::move(*work));
          ++waitingAll;
          return false;
        }
        started = true;
      }
    }
    return true;
  }
};

BackgroundCalls::BackgroundCalls(BackgroundWork& work)
    : lane_(std::make_shared<Lane>(work)), thread_([lane = lane_] { lane->run(lane); }) {}

BackgroundCalls::~BackgroundCalls() { stop(); }

bool BackgroundCalls::run(OutsideService service, std::chrono::milliseconds timeout, std::string label,
                          std::function<void(Result<CallContext>)> work) {
  bool stopping = false;
  {
    std::lock_guard lock(lane_->mu);
    stopping = lane_->stopping;
    if (!stopping && lane_->waitingAll < kWaitingCallsLimit) {
      lane_->lines[static_cast<std::size_t>(service)].push_back({timeout, std::move(label), std::move(work)});
      ++lane_->waitingAll;
      lane_->due = true;
      lane_->woken.notify_one();
      return true;
    }
  }
  if (stopping) {
    logLine(label + " dropped: background work stopped");
  } else {
    logf("%s dropped: %zu works wait for outside services", label.c_str(), kWaitingCallsLimit);
  }
  return false;
}

std::size_t BackgroundCalls::inUse(OutsideService service) const {
  return lane_->places[static_cast<std::size_t>(service)]->inUse();
}

std::size_t BackgroundCalls::waiting(OutsideService service) const {
  std::lock_guard lock(lane_->mu);
  return lane_->lines[static_cast<std::size_t>(service)].size();
}

void BackgroundCalls::stop() {
  std::size_t dropped = 0;
  {
    std::lock_guard lock(lane_->mu);
    if (lane_->stopping) return;
    lane_->stopping = true;
    dropped = lane_->waitingAll;
    lane_->waitingAll = 0;
    for (auto& line : lane_->lines) line.clear();
  }
  lane_->woken.notify_one();
  thread_.join();
  if (dropped > 0) logf("[outside calls] %zu works waiting for a place dropped at stop", dropped);
}

}  // namespace vt::services
