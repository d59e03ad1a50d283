#include "stores/limits/password_failure_rows.h"

namespace vt::stores {

using namespace vt::db;

// The guard reads the runs in the same statement as the upsert, so that concurrent checks are
// counted one after the other (InnoDB locks what an INSERT ... SELECT reads). Each assignment
// reads only columns assigned after it, so the server's order of assignment does not matter.
Result<bool> claimFailureRuns(SqlRunner& db, const FailureRuns& runs, LimitClock::time_point at) {
  const int64_t now = limitMillis(at);
  SqlArgs args{now, now};
  for (const FailureRun& run : runs) {
    args.insert(args.end(),
                {run.key, run.rule.freeFailures, run.rule.firstWait, run.rule.longestWait, run.rule.runLength});
  }
  for (const FailureRun& run : runs) args.push_back(run.key);
  args.insert(args.end(), {now, now, now, now, now, now});
  auto changed = db.UpdatePrepared(
      "INSERT INTO vt_password_failures (run_key, failures, run_ends_at, blocked_until) "
      "SELECT c.claim_key, 1, ? + c.run_length, IF(1 >= c.free_failures, ? + c.first_wait, 0) FROM ("
      "SELECT ? AS claim_key, ? AS free_failures, ? AS first_wait, ? AS longest_wait, ? AS run_length "
      "UNION ALL SELECT ?, ?, ?, ?, ? UNION ALL SELECT ?, ?, ?, ?, ?) c "
      "WHERE NOT EXISTS (SELECT 1 FROM vt_password_failures b WHERE b.run_key IN (?, ?, ?) AND b.blocked_until > ?) "
      "ON DUPLICATE KEY UPDATE "
      "blocked_until = IF(IF(run_ends_at <= ?, 1, failures + 1) >= c.free_failures, ? + LEAST(c.first_wait << "
      "LEAST(IF(run_ends_at <= ?, 1, failures + 1) - c.free_failures, 30), c.longest_wait), 0), "
      "failures = IF(run_ends_at <= ?, 1, failures + 1), run_ends_at = ? + c.run_length",
      args);
  if (!changed) return std::unexpected(changed.error());
  return *changed > 0;
}

Status settleSucceededCheck(SqlRunner& db, const FailureRuns& runs) {
  const FailureRun& givenBack = runs[0];
  auto changed = db.UpdatePrepared(
      "UPDATE vt_password_failures SET blocked_until = IF(run_key = ? AND failures - 1 >= ?, blocked_until, 0), "
      "failures = IF(run_key = ?, GREATEST(failures - 1, 0), 0) WHERE run_key IN (?, ?, ?)",
      {givenBack.key, givenBack.rule.freeFailures, givenBack.key, runs[0].key, runs[1].key, runs[2].key});
  if (!changed) return std::unexpected(changed.error());
  return {};
}

Result<int64_t> forgetEndedFailureRuns(SqlRunner& db, LimitClock::time_point now, int64_t batch) {
  return db.DeletePrepared("DELETE FROM vt_password_failures WHERE run_ends_at <= ? LIMIT ?",
                           {limitMillis(now), batch});
}

}  // namespace vt::stores
