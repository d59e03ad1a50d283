#include "db/transaction.h"

#include <algorithm>
#include <utility>

#include "platform/base/changes_made.h"
#include "platform/base/log.h"
#include "platform/mysql/link_watch.h"

namespace vt::db {

namespace {
constexpr const char* kFinished = "sql: transaction has already been committed or rolled back";
// How many dead idle connections one call passes over before it gives up.
constexpr int kMaxDeadIdleConnections = 16;
}  // namespace

Result<std::unique_ptr<Transaction>> Transaction::Begin(Database& db) {
  auto pool = db.pool();
  if (!pool) return fail("无底层连接");
  // After a database restart the idle connections are dead: one whose link was gone before the
  // statement could be sent is dropped and the next is tried (beginning has no effect to repeat),
  // so the first transactions after the restart work. A link that took the statement and gave no
  // reply within its bound is a server that stopped answering: trying the next idle connection
  // would wait that long again, for each of them.
  for (int tried = 0;; ++tried) {
    auto lease = pool->acquire();
    if (!lease) return std::unexpected(lease.error());
    auto r = (*lease)->exec("START TRANSACTION", {});
    if (r) return std::unique_ptr<Transaction>(new Transaction(std::move(*lease), db.changes()));
    if (!(*lease)->failedBeforeRunning() || tried >= kMaxDeadIdleConnections) {
      return std::unexpected(lease->noted(std::move(r)).error());
    }
  }
}

Transaction::~Transaction() {
  if (!done_) logIfFailed(Rollback(), "[db] rollback");
}

template <class T>
Result<T> Transaction::noted(Result<T> outcome) {
  if (outcome) return outcome;
  outcome = lease_.noted(std::move(outcome));
  if (outcome.error().condition == DbCondition::LockConflict && !lockConflict_) lockConflict_ = outcome.error();
  return outcome;
}

Status Transaction::finish(std::string_view statement) {
  if (done_) return fail(kFinished);
  done_ = true;
  auto r = noted<mysql::ExecResult>(lease_->exec(statement, {}));
  if (!r) return std::unexpected(r.error());
  return {};
}

Status Transaction::Commit() {
  Status committed = finish("COMMIT");
  if (committed) noteChangesMade(rowsChanged_);
  // Recorded also when the commit's answer was lost: a value read again for nothing costs less
  // than one kept that misses a change.
  changes_.recordCommitted(std::exchange(pending_, ChangeSet()));
  return committed;
}
Status Transaction::Rollback() { return finish("ROLLBACK"); }

Result<std::vector<std::string>> Transaction::runQuery(std::string_view sql, const SqlArgs& args,
                                                       const mysql::RowSink& onRow) {
  if (done_) return fail(kFinished);
  return noted<std::vector<std::string>>(lease_->queryEach(sql, args, onRow));
}

Result<mysql::ExecResult> Transaction::runExec(std::string_view sql, const SqlArgs& args) {
  if (done_) return fail(kFinished);
  auto r = noted<mysql::ExecResult>(lease_->exec(sql, args));
  if (r) rowsChanged_ += static_cast<uint64_t>(std::max<int64_t>(0, r->affectedRows));
  return r;
}

Status Transaction::runOnce(Database& db, const std::function<Status(Transaction&)>& body) {
  auto begun = Begin(db);
  if (!begun) return std::unexpected(begun.error());
  Transaction& tx = **begun;
  Status st = body(tx);
  // A statement that lost a lock conflict was undone by the server while the others of the
  // attempt may stand: such an attempt is never committed, even when body went on.
  if (st && tx.lostLockConflict()) st = std::unexpected(*tx.lockConflict_);
  if (!st) {
    logIfFailed(tx.Rollback(), "[db] rollback");
    if (tx.lostLockConflict()) return std::unexpected(*tx.lockConflict_);
    return st;
  }
  return tx.Commit();
}

Status withTransaction(Database& db, const std::function<Status(Transaction&)>& body) {
  return retryOnLockConflict(lockWaitBound(db.pool()), [&] { return Transaction::runOnce(db, body); });
}

}  // namespace vt::db
