#pragma once
// Work that lost a lock conflict (a deadlock or a lock wait time-out) was undone by the server
// and may succeed when run again from the start.
#include "platform/base/error.h"

namespace vt::db {

// How often such work is run in all.
inline constexpr int kLockConflictAttempts = 6;

// A short random pause, longer with each attempt, so that the rivals do not meet again.
void pauseAfterLockConflict(int attempt);

// Runs attempt again while it fails with a lock conflict, up to kLockConflictAttempts in all.
template <class Attempt>
auto retryOnLockConflict(Attempt&& attempt) -> decltype(attempt()) {
  for (int n = 1;; ++n) {
    auto result = attempt();
    if (result || n >= kLockConflictAttempts || result.error().condition != DbCondition::LockConflict) return result;
    pauseAfterLockConflict(n);
  }
}

}  // namespace vt::db
