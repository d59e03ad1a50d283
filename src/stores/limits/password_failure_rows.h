#pragma once
// Runs of failed password checks, shared by every process of the site: one row per run key (an
// account, an address, an account at an address) with the failures of its run, when the run ends
// (a quiet spell forgets it) and until when further checks must wait.
#include <array>
#include <cstdint>
#include <string>

#include "db/sql_runner.h"
#include "platform/base/error.h"
#include "stores/limits/limit_clock.h"

namespace vt::stores {

// How one key's run makes checks wait (durations in milliseconds): failures up to `freeFailures` cost nothing; the one
// that reaches it makes the next check wait `firstWait`, each further one twice as long, up to `longestWait`; a run
// ends `runLength` after its last failure.
struct FailureRunRule {
  int64_t freeFailures = 1;
  int64_t firstWait = 0;
  int64_t longestWait = 0;
  int64_t runLength = 0;
};

struct FailureRun {
  std::string key;  // at most 191 bytes
  FailureRunRule rule;
};

// The runs one check counts in. The first is given back when the check succeeds (it counts
// failures only); the others are forgotten then.
using FailureRuns = std::array<FailureRun, 3>;

// Counts a check in every run at `now` as a failure until it is known to have succeeded, in one
// statement that no other process can come between: false, counting nothing, while any of the
// runs makes checks wait.
[[nodiscard]] Result<bool> claimFailureRuns(db::SqlRunner& db, const FailureRuns& runs, LimitClock::time_point now);
// The check succeeded: the first run gets its failure back, the others start again.
[[nodiscard]] Status settleSucceededCheck(db::SqlRunner& db, const FailureRuns& runs);
// Removes up to `batch` runs that ended by `now`; the number removed.
[[nodiscard]] Result<int64_t> forgetEndedFailureRuns(db::SqlRunner& db, LimitClock::time_point now, int64_t batch);

}  // namespace vt::stores
