#pragma once
// A server-side prepared statement of one connection (internal to the mysql layer); prepared
// once, executed any number of times.
#include <cstddef>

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
  // Reads the result of the executed statement row by row into onRow; the column names (none when
  // it returns no result).
  Result<std::vector<std::string>> fetchEach(const RowSink& onRow);
  ExecResult execResult() const;
  // Releases the result of the last execution, read or not, so the statement can run again.
  void finish();
  // Whether the last result read was large. The client library keeps the memory of a statement's
  // largest result until the statement closes, in every connection that ran it: such statements
  // are closed after their run rather than kept.
  bool readLargeResult() const { return resultBytes_ > kLargestResultKept; }

  static constexpr std::size_t kLargestResultKept = std::size_t{64} << 10;

 private:
  Error fail(bool beforeRunning);

  Connection& connection_;
  st_mysql_stmt* stmt_;
  std::size_t resultBytes_ = 0;
};

}  // namespace vt::mysql
