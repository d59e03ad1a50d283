#pragma once
// The site's database handle: one process-wide pool behind the Database query interface, plus
// the short-lived pools of the install wizard.
#include <memory>
#include <utility>

#include "db/changes/change_log.h"
#include "db/database_config.h"
#include "db/kept/kept_values.h"
#include "db/sql_runner.h"
#include "platform/mysql/pool.h"

namespace vt::db {

class Database : public SqlRunner {
 public:
  // `clock` is the change log's, by which what is kept from this database ages (ChangeLog).
  explicit Database(SteadyClock clock = {})
      : changes_(std::make_unique<ChangeLog>(std::move(clock))), kept_(std::make_unique<KeptValues>(*changes_)) {}

  [[nodiscard]] virtual Status Close() = 0;
  // The underlying pool, for a transaction, session settings or a plain execution.
  virtual std::shared_ptr<mysql::Pool> pool() = 0;

  // What was committed to this database: recorded by every runner on it (this handle, its
  // transactions, its locked connections), and by the change feed for the other processes.
  ChangeLog& changes() { return *changes_; }
  // The values kept from this database between requests, renewed from changes().
  KeptValues* kept() override { return kept_.get(); }

 protected:
  // A statement on the pool is committed when it returns.
  void recordChanges(const ChangeSet& changes) override { changes_->recordCommitted(changes); }

 private:
  std::unique_ptr<ChangeLog> changes_;
  std::unique_ptr<KeptValues> kept_;  // destroyed before changes_, which it refers to
};

class MySQLDatabase final : public Database {
 public:
  explicit MySQLDatabase(std::shared_ptr<mysql::Pool> pool, SteadyClock clock = {})
      : Database(std::move(clock)), pool_(std::move(pool)) {}
  Status Close() override;
  std::shared_ptr<mysql::Pool> pool() override { return pool_; }

 protected:
  Result<std::vector<std::string>> runQuery(std::string_view sql, const SqlArgs& args,
                                            const mysql::RowSink& onRow) override;
  Result<mysql::ExecResult> runExec(std::string_view sql, const SqlArgs& args) override;

 private:
  std::shared_ptr<mysql::Pool> pool_;
};

// Opens and checks the site pool, applies the start-up schema patch and publishes the handle
// (a previous handle is replaced, not closed). `clock`: the handle's change log's (a test's own).
Result<std::shared_ptr<Database>> InitDB(const DatabaseConfig& config, SteadyClock clock = {});
// A small checked pool for one install-wizard step; not published, no schema patch. The
// caller closes it.
Result<std::shared_ptr<Database>> OpenMySQL(const DatabaseConfig& config, SteadyClock clock = {});
// The published handle, or null before InitDB.
std::shared_ptr<Database> GetDB();
// Closes and clears the published handle.
Status CloseDB();

// The pool settings of each kind (exposed for tests).
mysql::ConnectOptions siteConnectOptions(const DatabaseConfig& config);
mysql::ConnectOptions installerConnectOptions(const DatabaseConfig& config);
mysql::PoolLimits sitePoolLimits(const DatabaseConfig& config);
mysql::PoolLimits installerPoolLimits();

}  // namespace vt::db
