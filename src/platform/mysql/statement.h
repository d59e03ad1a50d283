#pragma once
// A server-side prepared statement of one connection (internal to the mysql layer); prepared
// once, executed any number of times.
#include "platform/mysql/connection.h"

struct st_mysql_stmt;

namespace vt::mysql {

// Adds one to statementsSent().
void countStatementSent();

class Statement {
 public:
  explicit Statement(Connection& connection);
  ~Statement();
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;

  Status prepare(std::string_view sql);
  Status execute(const Args& args);
  // Reads the whole result of the executed statement (empty when it returns none).
  Result<ResultSet> fetchAll();
  ExecResult execResult() const;
  // Releases the result of the last execution, read or not, so the statement can run again.
  void finish();

 private:
  Error fail(bool beforeRunning);

  Connection& connection_;
  st_mysql_stmt* stmt_;
};

}  // namespace vt::mysql
