#include "platform/mysql/connection.h"

#include <errmsg.h>
#include <mysql.h>
#include <mysqld_error.h>
#include <poll.h>

#include <atomic>
#include <mutex>

#include "platform/base/format.h"
#include "platform/mysql/errors.h"
#include "platform/mysql/statement.h"
#include "platform/mysql/statement_cache.h"

namespace vt::mysql {

namespace {
std::atomic<uint64_t> sentStatements{0};
}  // namespace

uint64_t statementsSent() { return sentStatements.load(std::memory_order_relaxed); }

void countStatementSent() { sentStatements.fetch_add(1, std::memory_order_relaxed); }

namespace {

// Charset and collation names end up inside SET NAMES, which takes no parameters.
bool isPlainName(std::string_view name) {
  if (name.empty() || name.size() > 64) return false;
  for (char c : name) {
    bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
    if (!ok) return false;
  }
  return true;
}

// The server no longer knows the statement (it re-prepared it too often after a change of the
// tables, or dropped it with the session's state), or a change of its tables changed its result
// columns: preparing it again answers.
bool needsReprepare(unsigned code) {
  return code == ER_NEED_REPREPARE || code == ER_UNKNOWN_STMT_HANDLER || code == CR_NEW_STMT_METADATA;
}

// The session's settings as one SET list, so that a new connection costs one round trip for them.
std::string sessionSettings(const ConnectOptions& o, bool mariadb) {
  std::string out;
  auto add = [&out](const std::string& part) { out += (out.empty() ? "" : ", ") + part; };
  if (!o.collation.empty()) add("NAMES " + o.charset + " COLLATE " + o.collation);
  if (o.lockWaitSeconds > 0) add("SESSION innodb_lock_wait_timeout = " + std::to_string(o.lockWaitSeconds));
  // MySQL has no bound for every statement (its max_execution_time bounds reads only).
  if (o.statementTimeSeconds > 0 && mariadb) {
    add("SESSION max_statement_time = " + std::to_string(o.statementTimeSeconds));
  }
  return out;
}

void initLibraryOnce() {
  static std::once_flag once;
  std::call_once(once, [] { mysql_library_init(0, nullptr, nullptr); });
}

}  // namespace

Result<std::unique_ptr<Connection>> Connection::open(const ConnectOptions& o) {
  if (!isPlainName(o.charset)) return fail(strf("invalid charset %s", o.charset.c_str()));
  if (!o.collation.empty() && !isPlainName(o.collation)) {
    return fail(strf("invalid collation %s", o.collation.c_str()));
  }
  initLibraryOnce();
  MYSQL* handle = mysql_init(nullptr);
  if (!handle) return fail("mysql_init: out of memory");
  std::unique_ptr<Connection> conn(new Connection(handle, o.maxCachedStatements));

  unsigned timeout = o.connectTimeoutSeconds;
  unsigned replyTimeout = o.replyTimeoutSeconds;
  unsigned protocol = MYSQL_PROTOCOL_TCP;
  my_bool off = 0;
  mysql_optionsv(handle, MYSQL_OPT_CONNECT_TIMEOUT, &timeout);
  if (replyTimeout > 0) {
    mysql_optionsv(handle, MYSQL_OPT_READ_TIMEOUT, &replyTimeout);
    mysql_optionsv(handle, MYSQL_OPT_WRITE_TIMEOUT, &replyTimeout);
  }
  mysql_optionsv(handle, MYSQL_OPT_PROTOCOL, &protocol);
  mysql_optionsv(handle, MYSQL_OPT_LOCAL_INFILE, &off);
  mysql_optionsv(handle, MYSQL_OPT_RECONNECT, &off);
  mysql_optionsv(handle, MYSQL_SET_CHARSET_NAME, o.charset.c_str());

  // No CLIENT_FOUND_ROWS: affected-row counts must be rows changed, which callers rely on.
  const char* host = o.host.empty() ? "127.0.0.1" : o.host.c_str();
  const char* db = o.database.empty() ? nullptr : o.database.c_str();
  if (!mysql_real_connect(handle, host, o.user.c_str(), o.password.c_str(), db, o.port, nullptr, 0)) {
    return std::unexpected(conn->lastError(false));
  }
  if (std::string settings = sessionSettings(o, mariadb_connection(handle) != 0); !settings.empty()) {
    if (auto r = conn->exec("SET " + settings, {}); !r) return std::unexpected(r.error());
  }
  return conn;
}

Connection::Connection(st_mysql* handle, std::size_t maxCachedStatements)
    : db_(handle), statements_(std::make_unique<StatementCache>(maxCachedStatements)) {}

Connection::~Connection() {
  statements_.reset();  // the statements close on the link
  mysql_close(db_);
}

Error Connection::lastError(bool beforeRunning) {
  unsigned code = mysql_errno(db_);
  lastErrorCode_ = code;
  broken_ = isConnectionLost(code);
  failedBeforeRunning_ = beforeRunning && broken_;
  return describeError(code, mysql_sqlstate(db_), mysql_error(db_));
}

template <class T, class Read>
Result<T> Connection::run(std::string_view sql, const Args& args, Read read) {
  failedBeforeRunning_ = false;
  for (bool firstTry = true;; firstTry = false) {
    lastErrorCode_ = 0;
    std::unique_ptr<Statement> fresh;
    Statement* stmt = statements_->find(sql);
    if (!stmt) {
      fresh = std::make_unique<Statement>(*this);
      if (auto st = fresh->prepare(sql); !st) return std::unexpected(st.error());
      stmt = fresh.get();
    }
    Result<T> out = [&]() -> Result<T> {
      if (auto st = stmt->execute(args); !st) return std::unexpected(st.error());
      return read(*stmt);
    }();
    if (out) {
      stmt->finish();
      if (stmt->readLargeResult()) {
        if (!fresh) statements_->erase(sql);
      } else if (fresh) {
        statements_->keep(sql, std::move(fresh));
      }
      return out;
    }
    // A statement that failed is never run again as it is: its state is not known.
    const bool kept = !fresh;
    if (kept) statements_->erase(sql);
    if (!(firstTry && kept && !broken_ && needsReprepare(lastErrorCode_))) return out;
  }
}

RowSink rowsInto(ResultSet& out) {
  return [&out](const std::vector<std::string>& names, std::vector<Value>& cells) {
    Row row;
    for (std::size_t i = 0; i < names.size(); ++i) row.insert_or_assign(names[i], std::move(cells[i]));
    out.rows.push_back(std::move(row));
  };
}

Result<ResultSet> Connection::query(std::string_view sql, const Args& args) {
  ResultSet out;
  auto columns = queryEach(sql, args, rowsInto(out));
  if (!columns) return std::unexpected(columns.error());
  out.columns = std::move(*columns);
  return out;
}

Result<std::vector<std::string>> Connection::queryEach(std::string_view sql, const Args& args, const RowSink& onRow) {
  return run<std::vector<std::string>>(sql, args, [&onRow](Statement& stmt) { return stmt.fetchEach(onRow); });
}

Result<ExecResult> Connection::exec(std::string_view sql, const Args& args) {
  failedBeforeRunning_ = false;
  if (args.empty()) {
    countStatementSent();
    if (mysql_real_query(db_, sql.data(), sql.size()) != 0) {
      return std::unexpected(lastError(isGoneBeforeSending(mysql_errno(db_))));
    }
    ExecResult out{static_cast<int64_t>(mysql_affected_rows(db_)), static_cast<int64_t>(mysql_insert_id(db_))};
    // A statement that returns rows must have them read before the link takes another one.
    if (MYSQL_RES* rows = mysql_store_result(db_)) mysql_free_result(rows);
    return out;
  }
  return run<ExecResult>(sql, args, [](Statement& stmt) -> Result<ExecResult> { return stmt.execResult(); });
}

bool Connection::closedWhileIdle() const {
  pollfd link{.fd = static_cast<int>(mysql_get_socket(db_)), .events = POLLIN | POLLRDHUP, .revents = 0};
  if (link.fd < 0) return true;
  // An idle link has nothing to read: any byte, the end of the stream or an error means the
  // server is done with it.
  return ::poll(&link, 1, 0) != 0;
}

std::size_t Connection::cachedStatements() const { return statements_->size(); }

Status Connection::ping() {
  failedBeforeRunning_ = false;
  if (mysql_ping(db_) != 0) return std::unexpected(lastError(false));
  return {};
}

}  // namespace vt::mysql
