#pragma once
// One MySQL/MariaDB connection. Every statement with arguments is a server-side prepared
// statement: arguments travel as parameters and are never spliced into the SQL text. Prepared
// statements are kept per connection by their text, so a statement run again costs one round
// trip instead of three (prepare, execute, close).
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/base/error.h"
#include "platform/base/value.h"

struct st_mysql;

namespace vt::mysql {

// Statements this process has sent to a server since it started (plain texts and executions of
// prepared ones): what a request cost, counted without the server's other clients.
uint64_t statementsSent();

using Args = std::vector<Value>;

struct ConnectOptions {
  std::string host;   // empty: the local host; always reached over TCP
  unsigned port = 0;  // 0: the client library's default (3306)
  std::string user;
  std::string password;
  std::string database;
  std::string charset = "utf8mb4";
  std::string collation = "utf8mb4_unicode_ci";
  // How long opening a connection waits: the TCP connect, then the server's greeting (a server
  // that accepts and never greets is waited for that long too).
  unsigned connectTimeoutSeconds = 5;
  // How long one statement waits for a row lock before it fails with a lock wait time-out (the
  // session's innodb_lock_wait_timeout); 0: the server's setting.
  unsigned lockWaitSeconds = 0;
  // The server's own bound on one statement (MariaDB's max_statement_time for the session; other
  // servers ignore it); 0: none. It ends a statement that runs long on a server that answers with
  // the server's error (DbCondition::Overloaded), and the link stays usable.
  unsigned statementTimeSeconds = 0;
  // How long one read or write of the link waits for the server (MYSQL_OPT_READ_TIMEOUT and
  // MYSQL_OPT_WRITE_TIMEOUT; Connector/C waits each once, it does not read again after a time-out);
  // 0: no bound. A statement whose reply does not come within it fails as an unreachable database
  // and its link is broken, so that it is never used again: above statementTimeSeconds, it is what
  // ends a wait on a server that has stopped answering altogether.
  unsigned replyTimeoutSeconds = 0;
  // Prepared statements kept open on each connection, least recently used closed first; 0 keeps
  // none. The server caps the sum over all connections (max_prepared_stmt_count, 16,382 by default).
  std::size_t maxCachedStatements = 128;
};

// Rows of one result set, with the column names in result order (a Row keeps only the last of
// two columns that share a name).
struct ResultSet {
  std::vector<std::string> columns;
  std::vector<Row> rows;
};

// Receives a result's rows one at a time, none kept: the column names and the row's values in
// their order, which it may move from.
using RowSink = std::function<void(const std::vector<std::string>& columns, std::vector<Value>& cells)>;
// A sink that adds each row to out.rows as a map.
RowSink rowsInto(ResultSet& out);

struct ExecResult {
  int64_t affectedRows = 0;  // rows changed, not rows matched
  int64_t lastInsertId = 0;
};

class StatementCache;
class Statement;

class Connection {
 public:
  static Result<std::unique_ptr<Connection>> open(const ConnectOptions& options);
  ~Connection();
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;

  // Value kinds of the rows: integers as Int (an unsigned value above the signed range as
  // text), FLOAT/DOUBLE as Double, DATE/DATETIME/TIMESTAMP as Time in the local zone,
  // everything else (text, blobs, DECIMAL, TIME, JSON, BIT...) as text, SQL NULL as null.
  Result<ResultSet> query(std::string_view sql, const Args& args);
  // The same rows handed to onRow as they are read: a large result is never held whole. The
  // column names (none when the statement returns no result).
  Result<std::vector<std::string>> queryEach(std::string_view sql, const Args& args, const RowSink& onRow);
  // Without arguments the plain text protocol is used, which also runs statements that the
  // server cannot prepare (some DDL).
  Result<ExecResult> exec(std::string_view sql, const Args& args);
  Status ping();
  // True when the server closed the link or sent something unasked (a kill or shutdown notice)
  // while it was idle; asks the socket only, without a round trip.
  bool closedWhileIdle() const;
  std::size_t cachedStatements() const;

  // The last failure left the link unusable: the pool must discard the connection.
  bool broken() const { return broken_; }
  // The last failure happened before the server could have run anything, on a link that had
  // died while idle: running the statement again on a new connection is safe.
  bool failedBeforeRunning() const { return failedBeforeRunning_; }

 private:
  Connection(st_mysql* handle, std::size_t maxCachedStatements);
  Error lastError(bool beforeRunning);
  // Runs the statement prepared for `sql` (kept from an earlier run or prepared now) and reads
  // its outcome with `read`.
  template <class T, class Read>
  Result<T> run(std::string_view sql, const Args& args, Read read);

  st_mysql* db_;
  std::unique_ptr<StatementCache> statements_;
  bool broken_ = false;
  bool failedBeforeRunning_ = false;
  unsigned lastErrorCode_ = 0;

  friend class Statement;
};

}  // namespace vt::mysql
