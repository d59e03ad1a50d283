/*
 * Runs a caller's statements on one pooled connection while that connection holds a lock of the
 * database server. withNamedLock leases the connection, takes the lock and hands the connection to
 * the body as an SqlRunner. The lock belongs to the server session, so taking it, the body's
 * statements and the release must all use the same lease. The destructor does the release,
 * whichever way the body ends.
 */
#include "db/named_lock.h"

#include <chrono>
#include <string>

#include "db/convert.h"
#include "db/lock_conflict_retry.h"
#include "db/statement_alone.h"
#include "platform/base/log.h"

namespace vt::db {

namespace {

// One pooled connection in autocommit mode, released with its named lock.
class LockedConnection final : public SqlRunner {
 public:
  LockedConnection(mysql::Lease lease, ChangeLog& changes, std::chrono::seconds lockWait)
      : lease_(std::move(lease)), changes_(changes), lockWait_(lockWait) {}
  // An empty name_ means the lock was never obtained, so there is nothing to release. The
  // destructor body runs before the members are destroyed, so lease_ still has the connection
  // here. A failed release is only logged, as a destructor has no result to return.
  ~LockedConnection() override {
    if (name_.empty()) return;
    logIfFailed(lease_->query("SELECT RELEASE_LOCK(" + std::string(kNamedLockKey) + ")", {name_}),
                "[named lock] release");
  }

  Status lock(std::string_view name) {
    auto got = GetOnePrepared("SELECT GET_LOCK(" + std::string(kNamedLockKey) + ", ?)",
                              {std::string(name), static_cast<int64_t>(lockWait_.count())});
    if (!got) return std::unexpected(got.error());
    // NULL: the server failed to take it (killed, out of memory); 0: another client held it
    // through the whole wait.
    if (got->isNull()) return fail("named lock " + std::string(name) + ": the server could not take it");
    // GET_LOCK answers 1 when the lock is taken; 0 becomes a LockConflict, which callers can tell
    // apart from the plain failure above.
    if (toInt64(*got) != 1) {
      return fail(Error{.message = "named lock " + std::string(name) + " held by another client past the lock wait",
                        .condition = DbCondition::LockConflict});
    }
    // Set only after success, since the destructor goes by it.
    name_ = name;
    return {};
  }

 protected:
  Result<std::vector<std::string>> runQuery(std::string_view sql, const SqlArgs& args,
                                            const mysql::RowSink& onRow) override {
    return lease_.noted(lease_->queryEach(sql, args, onRow));
  }
  Result<mysql::ExecResult> runExec(std::string_view sql, const SqlArgs& args) override {
    return execAlone(lockWait_, [&] { return lease_.noted(lease_->exec(sql, args)); });
  }
  // Autocommit: a write is committed when it returns.
  void recordChanges(const ChangeSet& changes) override { changes_.recordCommitted(changes); }

 private:
  mysql::Lease lease_;
  ChangeLog& changes_;
  std::chrono::seconds lockWait_;
  std::string name_;
};

}  // namespace

Status withNamedLock(Database& db, std::string_view lockName, const std::function<Status(SqlRunner&)>& body) {
  auto pool = db.pool();
  if (!pool) return fail("无底层连接");
  auto lease = pool->acquire();
  if (!lease) return std::unexpected(lease.error());
  LockedConnection conn(std::move(*lease), db.changes(), lockWaitBound(pool));
  if (auto st = conn.lock(lockName); !st) return st;
  // The body's status is complete before conn is destroyed, so the lock covers the whole body.
  return body(conn);
}

}  // namespace vt::db
