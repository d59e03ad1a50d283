#include "core/route/rate_window.h"

#include <algorithm>

namespace vt::core {

RateWindow::RateWindow(std::string messageKey, std::vector<RateLimit> limits, std::size_t maxCallers)
    : messageKey_(std::move(messageKey)), maxCallers_(std::max<std::size_t>(maxCallers, 1)) {
  for (const RateLimit& limit : limits) {
    const Clock::duration period = limit.per;
    const Clock::duration interval = period / std::max(limit.count, 1);
    limits_.push_back({interval, period - interval});
  }
}

std::optional<std::chrono::seconds> RateWindow::take(std::string_view caller, Clock::time_point now) {
  std::lock_guard lock(mu_);
  auto [it, added] = callers_.try_emplace(std::string(caller));
  Caller& state = it->second;
  if (added) state.nextFree.assign(limits_.size(), now);
  state.lastSeen = now;
  Clock::duration wait{0};
  for (std::size_t i = 0; i < limits_.size(); ++i) {
    const Clock::time_point due = std::max(state.nextFree[i], now);
    if (due - now > limits_[i].tolerance) wait = std::max(wait, due - now - limits_[i].tolerance);
  }
  if (wait > Clock::duration::zero()) {
    return std::max(std::chrono::seconds(1), std::chrono::ceil<std::chrono::seconds>(wait));
  }
  for (std::size_t i = 0; i < limits_.size(); ++i) {
    state.nextFree[i] = std::max(state.nextFree[i], now) + limits_[i].interval;
  }
  if (added && callers_.size() > maxCallers_) pruneLocked(now);
  return std::nullopt;
}

std::size_t RateWindow::callersKept() const {
  std::lock_guard lock(mu_);
  return callers_.size();
}

void RateWindow::pruneLocked(Clock::time_point now) {
  std::erase_if(callers_, [now](const auto& entry) {
    const auto& times = entry.second.nextFree;
    return std::all_of(times.begin(), times.end(), [now](Clock::time_point t) { return t <= now; });
  });
  if (callers_.size() <= maxCallers_) return;
  // Still full of active callers: the least recently seen tenth goes, so a flood prunes rarely.
  std::vector<std::pair<Clock::time_point, std::string>> byAge;
  byAge.reserve(callers_.size());
  for (const auto& [key, state] : callers_) byAge.emplace_back(state.lastSeen, key);
  const std::size_t keep = maxCallers_ - maxCallers_ / 10;
  const std::size_t drop = callers_.size() - keep;
  std::nth_element(byAge.begin(), byAge.begin() + static_cast<std::ptrdiff_t>(drop), byAge.end());
  for (std::size_t i = 0; i < drop; ++i) callers_.erase(byAge[i].second);
}

}  // namespace vt::core
