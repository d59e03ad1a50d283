/*
 * Runs the daily report from a dedicated thread. The constructor starts that thread, which sits
 * out the start delay, checks the configuration once and then enters the loop: compute the next
 * target, sleep, run the callback. The start delay and the nightly wait both go through the same
 * mutex, condition variable and stop flag, so stop() can cut either short. The loop takes its
 * clock and callbacks as parameters and so runs without the class or a real clock.
 */
#include "services/mail/daily_report_scheduler.h"

#include <chrono>
#include <exception>

#include "platform/base/format.h"
#include "platform/base/log.h"
#include "services/mail/daily_report.h"
#include "services/mail/send_mail.h"

namespace vt::services {

using namespace db;
using namespace vt::core;

namespace {

std::time_t reportTimeOn(int year, int month, int day) {
  std::tm t{};
  t.tm_year = year - 1900;
  t.tm_mon = month - 1;
  t.tm_mday = day;  // mktime carries day 32 into the next month
  t.tm_hour = kDailyReportHour;
  // -1 lets mktime work out whether daylight-saving time applies on that date; a fixed 0 would
  // move the hour during summer time.
  t.tm_isdst = -1;
  return std::mktime(&t);
}

std::string localMinute(std::time_t when) {
  std::tm t{};
  localtime_r(&when, &t);
  return strf("%04d-%02d-%02d %02d:%02d", t.tm_year + 1900, t.tm_mon + 1, t.tm_mday, t.tm_hour, t.tm_min);
}

std::string exceptionText(std::exception_ptr e) {
  try {
    std::rethrow_exception(e);
  } catch (const std::exception& ex) {
    return ex.what();
  } catch (...) {
    return "unknown exception";
  }
}

}  // namespace

std::time_t nextDailyReportAt(std::time_t now) {
  std::tm local{};
  localtime_r(&now, &local);
  std::time_t target = reportTimeOn(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday);
  // The comparison is strict: a call at exactly 22:00:00 gets tomorrow's target, so a quick run
  // that ends within the same second is not repeated.
  if (now < target) return target;
  return reportTimeOn(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday + 1);
}

void runDailyReportScheduler(const DailyReportClock& clock, const std::function<void()>& runReport,
                             const std::function<bool()>& debugOn) {
  try {
    for (;;) {
      std::time_t now = clock.now();
      std::time_t target = nextDailyReportAt(now);
      if (debugOn && debugOn()) {
        logf("[DailyReport] 下次发送: %s (约 %.0f 分钟后)", localMinute(target).c_str(),
             static_cast<double>(target - now) / 60.0);
      }
      // A stop leaves here before the callback, so shutting down does not send an early report.
      if (!clock.sleepUntil(target)) return;
      try {
        runReport();
      } catch (...) {
        logf("[DailyReport] 发送异常: %s", exceptionText(std::current_exception()).c_str());
      }
    }
  } catch (...) {
    logf("[DailyReport] 调度器异常: %s", exceptionText(std::current_exception()).c_str());
  }
}

// The thread starts inside the initializer list and uses the mutex, condition variable and flag at
// once. thread_ must therefore stay the last member declared, since members are constructed in
// declaration order.
DailyReportScheduler::DailyReportScheduler(std::chrono::seconds startDelay, std::shared_ptr<Database> db,
                                           ConfigSource config, BackgroundCalls& calls)
    : db_(std::move(db)),
      config_(std::move(config)),
      calls_(calls),
      thread_(&DailyReportScheduler::run, this, startDelay) {}

DailyReportScheduler::~DailyReportScheduler() { stop(); }

void DailyReportScheduler::stop() {
  {
    // Setting the flag under the mutex closes the gap between the waiter's check and its going to
    // sleep, where a notification would be lost.
    std::lock_guard lock(mu_);
    stopping_ = true;
  }
  wake_.notify_all();
  // After the first join the thread is no longer joinable, so the destructor may call stop() again
  // after an explicit stop.
  if (thread_.joinable()) thread_.join();
}

bool DailyReportScheduler::sleepUntil(std::chrono::system_clock::time_point moment) {
  std::unique_lock lock(mu_);
  // wait_until returns the predicate's value, which is true when stopping, hence the negation. If
  // the flag is already set it returns without waiting.
  return !wake_.wait_until(lock, moment, [this] { return stopping_; });
}

void DailyReportScheduler::run(std::chrono::seconds startDelay) {
  if (!sleepUntil(std::chrono::system_clock::now() + startDelay)) return;
  auto config = config_();
  if (!config || !config->admin.dailyReportEnabled || !config->mail.enable) return;
  if (config->app.debug) logLine("[DailyReport] 已启动定时任务，发送时间：每日 22:00");
  DailyReportClock clock{
      .now = [] { return std::time(nullptr); },
      .sleepUntil = [this](std::time_t target) { return sleepUntil(std::chrono::system_clock::from_time_t(target)); },
  };
  auto debugOn = [this] {
    auto current = config_();
    return current && current->app.debug;
  };
  runDailyReportScheduler(
      clock,
      [this] {
        // The task captures copies of the database pointer and the configuration source, not this,
        // so it does not depend on the scheduler still existing when it runs.
        calls_.run(OutsideService::Mail, kMailCallTimeout, "[DailyReport] daily report",
                   [db = db_, readConfig = config_](Result<net::CallContext> call) {
                     auto current = readConfig();
                     if (!current) return logLine("[DailyReport] 配置未加载");
                     SendDailyReportEmailNow(call, *current, *db);
                   });
      },
      debugOn);
}

}  // namespace vt::services
