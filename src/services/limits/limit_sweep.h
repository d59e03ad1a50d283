#pragma once
// The rows of rate windows that are whole again and of password-failure runs that ended hold
// nothing a later check needs: a sweep removes them, so that the tables hold only the callers of
// the last day.
#include <cstdint>
#include <memory>
#include <thread>

#include "db/database.h"
#include "platform/base/error.h"
#include "stores/limits/limit_clock.h"

namespace vt::services {

// Removes every row spent at `now`, a batch per statement; the number removed.
Result<int64_t> sweepSpentLimits(db::SqlRunner& db, stores::LimitClock::time_point now);

// Runs the sweep on db every ten minutes on the returned thread; destroying it stops the sweep (a
// run in progress finishes first).
std::jthread StartLimitSweep(std::shared_ptr<db::Database> db);

}  // namespace vt::services
