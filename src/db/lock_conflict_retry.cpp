/*
 * Supplies the time limit for lock-conflict retries and the random sleep between them.
 */
#include "db/lock_conflict_retry.h"

#include <chrono>
#include <random>
#include <thread>

namespace vt::db {

std::chrono::seconds lockWaitBound(const std::shared_ptr<mysql::Pool>& pool) {
  const unsigned own = pool ? pool->lockWaitSeconds() : 0;
  return std::chrono::seconds(own > 0 ? own : kLockWaitSeconds);
}

void pauseAfterLockConflict(int attempt) {
  thread_local std::minstd_rand random(std::random_device{}());
  // Attempt 1 draws 5 to 25 ms, attempt 5 up to 125; an attempt below 1 would invert the range.
  std::uniform_int_distribution<int> millis(5, 25 * attempt);
  std::this_thread::sleep_for(std::chrono::milliseconds(millis(random)));
}

}  // namespace vt::db
