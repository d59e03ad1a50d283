#pragma once
// Several statements on one pooled connection, committed or rolled back together. The only way
// to run one is withTransaction, which runs it again when it loses a lock conflict, so no write
// path can forget to.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

#include "db/database.h"
#include "db/lock_conflict_retry.h"

namespace vt::db {

class Transaction final : public SqlRunner {
 public:
  // Rolls back when neither Commit nor Rollback ran.
  ~Transaction() override;

  // A statement of this transaction lost a lock conflict: the server has rolled back the
  // statement (a lock wait time-out) or the whole transaction (a deadlock).
  bool lostLockConflict() const { return lockConflict_.has_value(); }

 protected:
  Result<std::vector<std::string>> runQuery(std::string_view sql, const SqlArgs& args,
                                            const mysql::RowSink& onRow) override;
  Result<mysql::ExecResult> runExec(std::string_view sql, const SqlArgs& args) override;
  // Kept until the commit, which records them in the database's change log; a rollback drops them.
  void recordChanges(const ChangeSet& changes) override { pending_.merge(changes); }

 private:
  friend Status withTransaction(Database& db, const std::function<Status(Transaction&)>& body);

  static Result<std::unique_ptr<Transaction>> Begin(Database& db);
  // One attempt: begin, body, commit (or roll back).
  static Status runOnce(Database& db, const std::function<Status(Transaction&)>& body);
  Transaction(mysql::Lease lease, ChangeLog& changes) : lease_(std::move(lease)), changes_(changes) {}
  Status Commit();
  Status Rollback();
  Status finish(std::string_view statement);
  template <class T>
  Result<T> noted(Result<T> outcome);

  mysql::Lease lease_;
  ChangeLog& changes_;
  ChangeSet pending_;
  bool done_ = false;
  std::optional<Error> lockConflict_;
  uint64_t rowsChanged_ = 0;  // noted as changes made once committed
};

// Runs body in a transaction of its own: commits when body succeeds, rolls back and returns its
// error when it fails. A transaction in which any statement lost a deadlock or a lock wait
// (commit included) is rolled back and run again from the start (retryOnLockConflict),
// whatever body made of that failure, so nothing of a half-undone attempt is ever committed.
// body must therefore be safe to repeat: what it hands out through its captures is set anew by
// each run.
[[nodiscard]] Status withTransaction(Database& db, const std::function<Status(Transaction&)>& body);

}  // namespace vt::db
