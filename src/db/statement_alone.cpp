/*
 * Runs an autocommit statement through retryOnLockConflict and reports its row count only after
 * success.
 */
#include "db/statement_alone.h"

#include <algorithm>

#include "db/lock_conflict_retry.h"
#include "platform/base/changes_made.h"

namespace vt::db {

Result<mysql::ExecResult> execAlone(std::chrono::seconds lockWait,
                                    const std::function<Result<mysql::ExecResult>()>& exec) {
  auto r = retryOnLockConflict(lockWait, exec);
  // A negative affectedRows counts as 0, because the cast would make it huge.
  if (r) noteChangesMade(static_cast<uint64_t>(std::max<int64_t>(0, r->affectedRows)));
  return r;
}

}  // namespace vt::db
