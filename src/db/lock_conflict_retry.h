#pragma once
// Work that lost a lock conflict (a deadlock or a lock wait time-out) was undone by the server
// and may succeed when run again from the start.
#include <chrono>
#include <memory>

#include "platform/base/error.h"
#include "platform/mysql/pool.h"

namespace vt::db {

// How often such work is run in all.
inline constexpr int kLockConflictAttempts = 6;
// The lock wait bound: how long a statement of the site waits for a row lock (its connections'
// session setting), and how long work goes on starting new attempts after lock conflicts, so that
// a row held by another client keeps a request at most about twice this long.
inline constexpr int kLockWaitSeconds = 3;

// The lock wait bound of a pool's connections: their own setting (a test may open a pool with a
// shorter one), else the site's.
std::chrono::seconds lockWaitBound(const std::shared_ptr<mysql::Pool>& pool);

// A short random pause, longer with each attempt, so that the rivals do not meet again.
void pauseAfterLockConflict(int attempt);

// Runs attempt again while it fails with a lock conflict, up to kLockConflictAttempts in all and
// while less than the lock wait bound has passed since the first began.
template <class Attempt>
auto retryOnLockConflict(std::chrono::seconds bound, Attempt&& attempt) -> decltype(attempt()) {
  const auto start = std::chrono::steady_clock::now();
  for (int n = 1;; ++n) {
    auto result = attempt();
    if (result || n >= kLockConflictAttempts || result.error().condition != DbCondition::LockConflict) return result;
    if (std::chrono::steady_clock::now() - start >= bound) return result;
    pauseAfterLockConflict(n);
  }
}

}  // namespace vt::db
