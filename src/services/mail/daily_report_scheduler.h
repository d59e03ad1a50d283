#pragma once
// Sends the daily report every day at 22:00 local time for the life of the process.
#include <ctime>
#include <functional>

namespace vt {

inline constexpr int kDailyReportHour = 22;

// 22:00:00 of now's local date when now is before it, else 22:00:00 of the next local date
// (23 or 25 hours later across a daylight-saving change, never 21:00 or 23:00).
std::time_t nextDailyReportAt(std::time_t now);

struct DailyReportClock {
  std::function<std::time_t()> now;
  // Waits until the moment; false ends the loop (only tests stop it).
  std::function<bool(std::time_t)> sleepUntil;
};
// The scheduler's loop: wait for the next 22:00, run the report, repeat. An exception from one
// run costs that run only; one from the loop itself ends the loop.
void runDailyReportScheduler(const DailyReportClock& clock, const std::function<void()>& runReport);

// Starts the loop in a task of its own, at most once per process, when the configuration
// exists and both the daily report and mail are switched on.
void StartDailyReportScheduler();

}  // namespace vt
