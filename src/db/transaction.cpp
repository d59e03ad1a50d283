#include "db/transaction.h"

#include <chrono>
#include <random>
#include <thread>
#include <utility>

#include "platform/base/log.h"
#include "platform/mysql/link_watch.h"

namespace vt::db {

namespace {
constexpr const char* kFinished = "sql: transaction has already been committed or rolled back";
// How many dead idle connections one call passes over before it gives up.
constexpr int kMaxDeadIdleConnections = 16;
}  // namespace

Result<std::unique_ptr<Transaction>> Transaction::Begin(Database& db) {
  auto pool = db.GetDB();
  if (!pool) return fail("无底层连接");
  // After a database restart the idle connections are dead: one whose link fails is dropped and
  // the next is tried (beginning has no effect to repeat), so the first transactions after the
  // restart work.
  for (int tried = 0;; ++tried) {
    auto lease = pool->acquire();
    if (!lease) return std::unexpected(lease.error());
    auto r = (*lease)->exec("START TRANSACTION", {});
    if (r) return std::unique_ptr<Transaction>(new Transaction(std::move(*lease), db.changes()));
    if (!(*lease)->broken() || tried >= kMaxDeadIdleConnections) {
      if ((*lease)->broken()) mysql::noteDatabaseUnreachable();
      return std::unexpected(r.error());
    }
  }
}

Transaction::~Transaction() {
  if (!done_) logIfFailed(Rollback(), "[db] rollback");
}

Status Transaction::finish(std::string_view statement) {
  if (done_) return fail(kFinished);
  done_ = true;
  auto r = lease_->exec(statement, {});
  if (!r && lease_->broken()) mysql::noteDatabaseUnreachable();
  if (!r) return std::unexpected(r.error());
  return {};
}

Status Transaction::Commit() {
  Status committed = finish("COMMIT");
  // Recorded also when the commit's answer was lost: a value read again for nothing costs less
  // than one kept that misses a change.
  changes_.recordCommitted(std::exchange(pending_, ChangeSet()));
  return committed;
}
Status Transaction::Rollback() { return finish("ROLLBACK"); }

Result<mysql::ResultSet> Transaction::runQuery(std::string_view sql, const SqlArgs& args) {
  if (done_) return fail(kFinished);
  auto r = lease_->query(sql, args);
  if (!r && lease_->broken()) mysql::noteDatabaseUnreachable();
  return r;
}

Result<mysql::ExecResult> Transaction::runExec(std::string_view sql, const SqlArgs& args) {
  if (done_) return fail(kFinished);
  auto r = lease_->exec(sql, args);
  if (!r && lease_->broken()) mysql::noteDatabaseUnreachable();
  return r;
}

Status withTransaction(Database& db, const std::function<Status(Transaction&)>& body) {
  auto tx = Transaction::Begin(db);
  if (!tx) return std::unexpected(tx.error());
  if (auto st = body(**tx); !st) {
    logIfFailed((*tx)->Rollback(), "[db] rollback");
    return st;
  }
  return (*tx)->Commit();
}

void pauseAfterLockConflict(int attempt) {
  thread_local std::minstd_rand random(std::random_device{}());
  std::uniform_int_distribution<int> millis(5, 25 * attempt);
  std::this_thread::sleep_for(std::chrono::milliseconds(millis(random)));
}

Status withTransactionRetry(Database& db, const std::function<Status(Transaction&)>& body) {
  return retryOnLockConflict([&] { return withTransaction(db, body); });
}

}  // namespace vt::db
