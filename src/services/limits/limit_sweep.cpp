/*
 * Deletes spent rate windows and ended password-failure runs in small statements, on a thread that
 * wakes at a fixed interval. Both kinds go through the same batching loop, one after the other,
 * and an error in either ends that run.
 */
#include "services/limits/limit_sweep.h"

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>

#include "platform/base/log.h"
#include "stores/limits/password_failure_rows.h"
#include "stores/limits/rate_window_rows.h"

namespace vt::services {

namespace {

constexpr std::chrono::minutes kLimitSweepInterval{10};
// Rows per statement, so that no statement holds the tables long.
constexpr int64_t kLimitSweepBatch = 1000;

// Removes batches until one comes back short.
Result<int64_t> removeInBatches(const std::function<Result<int64_t>()>& removeBatch) {
  int64_t removed = 0;
  for (;;) {
    auto batch = removeBatch();
    if (!batch) return std::unexpected(batch.error());
    removed += *batch;
    // A full batch means more may remain: 2500 rows go as 1000, 1000 and 500, while exactly 1000
    // need a second, empty batch.
    if (*batch < kLimitSweepBatch) return removed;
  }
}

}  // namespace

Result<int64_t> sweepSpentLimits(db::SqlRunner& db, stores::LimitClock::time_point now) {
  auto windows = removeInBatches([&] { return stores::forgetWholeWindowRows(db, now, kLimitSweepBatch); });
  if (!windows) return windows;
  auto runs = removeInBatches([&] { return stores::forgetEndedFailureRuns(db, now, kLimitSweepBatch); });
  if (!runs) return runs;
  return *windows + *runs;
}

std::jthread StartLimitSweep(std::shared_ptr<db::Database> db) {
  return std::jthread([db = std::move(db)](std::stop_token stop) {
    std::mutex mu;
    std::condition_variable_any wake;
    std::unique_lock lock(mu);
    // The wait returns false on timeout and on stop alike, hence the separate stop check. The
    // first sweep comes one interval after the start.
    while (!wake.wait_for(lock, stop, kLimitSweepInterval, [] { return false; }) && !stop.stop_requested()) {
      logIfFailed(sweepSpentLimits(*db, stores::LimitClock::now()), "[limit sweep]");
    }
  });
}

}  // namespace vt::services
