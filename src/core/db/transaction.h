#pragma once
// Several statements on one pooled connection, committed or rolled back together.
#include <functional>
#include <memory>

#include "core/db/database.h"

namespace vt {

class Transaction final : public SqlRunner {
 public:
  static Result<std::unique_ptr<Transaction>> Begin(Database& db);
  // Rolls back when neither Commit nor Rollback ran.
  ~Transaction() override;

  Status Commit();
  Status Rollback();

 protected:
  Result<mysql::ResultSet> runQuery(std::string_view sql, const SqlArgs& args) override;
  Result<mysql::ExecResult> runExec(std::string_view sql, const SqlArgs& args) override;

 private:
  explicit Transaction(mysql::Lease lease) : lease_(std::move(lease)) {}
  Status finish(std::string_view statement);

  mysql::Lease lease_;
  bool done_ = false;
};

// Runs body in a transaction: commits when it succeeds, rolls back and returns its error when
// it fails.
Status withTransaction(Database& db, const std::function<Status(Transaction&)>& body);

}  // namespace vt
