#pragma once
// Several statements on one pooled connection, committed or rolled back together.
#include <functional>
#include <memory>

#include "db/database.h"
#include "platform/mysql/errors.h"

namespace vt::db {

class Transaction final : public SqlRunner {
 public:
  static Result<std::unique_ptr<Transaction>> Begin(Database& db);
  // Rolls back when neither Commit nor Rollback ran.
  ~Transaction() override;

  [[nodiscard]] Status Commit();
  [[nodiscard]] Status Rollback();

 protected:
  Result<mysql::ResultSet> runQuery(std::string_view sql, const SqlArgs& args) override;
  Result<mysql::ExecResult> runExec(std::string_view sql, const SqlArgs& args) override;
  // Kept until the commit, which records them in the database's change log; a rollback drops them.
  void recordChanges(const ChangeSet& changes) override { pending_.merge(changes); }

 private:
  Transaction(mysql::Lease lease, ChangeLog& changes) : lease_(std::move(lease)), changes_(changes) {}
  Status finish(std::string_view statement);

  mysql::Lease lease_;
  ChangeLog& changes_;
  ChangeSet pending_;
  bool done_ = false;
};

// Runs body in a transaction: commits when it succeeds, rolls back and returns its error when
// it fails.
[[nodiscard]] Status withTransaction(Database& db, const std::function<Status(Transaction&)>& body);

// How often a transaction that lost a lock conflict is run in all.
inline constexpr int kLockConflictAttempts = 5;
// A short random pause, longer with each attempt, so that the rivals do not meet again.
void pauseAfterLockConflict(int attempt);

// Runs attempt (which begins, fills and commits a transaction of its own, rolling it back on
// failure) again while it fails with a deadlock or a lock wait time-out. The result's error
// type needs an isLockConflict overload (found by argument-dependent lookup for its own types).
template <class Attempt>
auto retryOnLockConflict(Attempt&& attempt) -> decltype(attempt()) {
  using mysql::isLockConflict;
  for (int n = 1;; ++n) {
    auto result = attempt();
    if (result || n >= kLockConflictAttempts || !isLockConflict(result.error())) return result;
    pauseAfterLockConflict(n);
  }
}

// withTransaction, run again on a lock conflict; body must be safe to repeat.
[[nodiscard]] Status withTransactionRetry(Database& db, const std::function<Status(Transaction&)>& body);

}  // namespace vt::db
