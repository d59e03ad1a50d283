#pragma once
// Sends the daily report every day at 22:00 local time for the life of the process.
#include <chrono>
#include <condition_variable>
#include <ctime>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

#include "core/config/config_store.h"
#include "db/database.h"
#include "services/outside_calls/background_calls.h"

namespace vt::services {

inline constexpr int kDailyReportHour = 22;

// 22:00:00 of now's local date when now is before it, else 22:00:00 of the next local date
// (23 or 25 hours later across a daylight-saving change, never 21:00 or 23:00).
std::time_t nextDailyReportAt(std::time_t now);

struct DailyReportClock {
  std::function<std::time_t()> now;
  // Waits until the moment; false ends the loop (stopping the scheduler, or a test).
  std::function<bool(std::time_t)> sleepUntil;
};
// The scheduler's loop: wait for the next 22:00, run the report, repeat. An exception from one
// run costs that run only; one from the loop itself ends the loop. debugOn, when given, asks
// whether the next report time is logged.
void runDailyReportScheduler(const DailyReportClock& clock, const std::function<void()>& runReport,
                             const std::function<bool()>& debugOn = {});

// The loop of the running site. It waits on a thread of its own, since a wait of up to a day
// would hold one of the background executor's few workers; each report is sent as a background
// call of the mail server on `calls`. Stopping wakes the wait and joins the thread.
class DailyReportScheduler {
 public:
  // Waits startDelay, then runs the loop when the configuration exists and both the daily
  // report and mail are switched on. The report counts on db; the configuration is read from
  // config at the start and again for each report, since a save may replace it meanwhile. calls
  // must outlive the scheduler.
  DailyReportScheduler(std::chrono::seconds startDelay, std::shared_ptr<db::Database> db, core::ConfigSource config,
                       BackgroundCalls& calls);
  ~DailyReportScheduler();  // stop()
  DailyReportScheduler(const DailyReportScheduler&) = delete;
  DailyReportScheduler& operator=(const DailyReportScheduler&) = delete;

  void stop();

 private:
  // Sleeps until the moment or until stop(); false once stopped.
  bool sleepUntil(std::chrono::system_clock::time_point moment);
  void run(std::chrono::seconds startDelay);

  const std::shared_ptr<db::Database> db_;
  const core::ConfigSource config_;
  BackgroundCalls& calls_;
  std::mutex mu_;
  std::condition_variable wake_;
  bool stopping_ = false;
  std::thread thread_;
};

}  // namespace vt::services
