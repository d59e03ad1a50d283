#include "db/database.h"

#include <algorithm>
#include <charconv>
#include <mutex>
#include <shared_mutex>

#include "db/lock_conflict_retry.h"
#include "db/schema_patch.h"
#include "db/statement_alone.h"
#include "platform/base/format.h"
#include "platform/base/log.h"
#include "platform/base/utf8.h"

namespace vt::db {

namespace {

std::shared_mutex handleMu;
std::shared_ptr<Database> handle;

// A connection is opened, greeting and all, within this, or the server counts as unreachable.
constexpr unsigned kConnectTimeoutSeconds = 3;

std::string orDefault(std::string s, std::string_view fallback) { return s.empty() ? std::string(fallback) : s; }

// Blank means the client library's default port; anything else must be a port number.
Result<unsigned> parsePort(const std::string& port) {
  if (port.empty()) return 0u;
  unsigned value = 0;
  auto [end, ec] = std::from_chars(port.data(), port.data() + port.size(), value);
  if (ec != std::errc() || end != port.data() + port.size() || value == 0 || value > 65535) {
    return fail(strf("invalid database port \"%s\"", port.c_str()));
  }
  return value;
}

Result<std::shared_ptr<MySQLDatabase>> openChecked(const mysql::ConnectOptions& options, const std::string& portText,
                                                   mysql::PoolLimits limits, SteadyClock clock) {
  auto port = parsePort(portText);
  if (!port) return std::unexpected(port.error());
  mysql::ConnectOptions withPort = options;
  withPort.port = *port;
  auto pool = mysql::Pool::create(std::move(withPort), limits);
  if (auto st = pool->ping(); !st) {
    pool->close();
    return fail(st.error().within("mysql ping"));
  }
  return std::make_shared<MySQLDatabase>(std::move(pool), std::move(clock));
}

}  // namespace

Status MySQLDatabase::Close() {
  pool_->close();
  return {};
}

Result<std::vector<std::string>> MySQLDatabase::runQuery(std::string_view sql, const SqlArgs& args,
                                                         const mysql::RowSink& onRow) {
  return pool_->queryEach(sql, args, onRow);
}

Result<mysql::ExecResult> MySQLDatabase::runExec(std::string_view sql, const SqlArgs& args) {
  return execAlone(lockWaitBound(pool_), [&] { return pool_->exec(sql, args); });
}

mysql::ConnectOptions siteConnectOptions(const DatabaseConfig& c) {
  mysql::ConnectOptions o;
  o.host = c.host;
  o.user = c.user;
  o.password = c.password;
  o.database = c.database;
  o.charset = orDefault(c.charset, "utf8mb4");
  o.collation = orDefault(utf8::trimmedCopy(c.collation), "utf8mb4_unicode_ci");
  o.connectTimeoutSeconds = kConnectTimeoutSeconds;
  o.lockWaitSeconds = c.lockWaitSeconds > 0 ? c.lockWaitSeconds : kLockWaitSeconds;
  // A statement of the site may wait the lock wait for a row, then run (the longest, the whole
  // re-reads of kept values, in a few hundred milliseconds): the server ends one still running a
  // second after the lock wait, and a reply that has not come a second after that never will (the
  // server has stopped answering).
  o.statementTimeSeconds = o.lockWaitSeconds + 1;
  o.replyTimeoutSeconds = o.lockWaitSeconds + 2;
  return o;
}

mysql::ConnectOptions installerConnectOptions(const DatabaseConfig& c) {
  mysql::ConnectOptions o = siteConnectOptions(c);
  o.host = orDefault(utf8::trimmedCopy(c.host), "127.0.0.1");
  o.charset = orDefault(utf8::trimmedCopy(c.charset), "utf8mb4");
  // The install wizard imports the schema: its statements run as long as they take.
  o.statementTimeSeconds = 0;
  o.replyTimeoutSeconds = 0;
  return o;
}

mysql::PoolLimits sitePoolLimits(const DatabaseConfig& c) {
  mysql::PoolLimits l;
  l.maxOpen = c.maxOpenConns > 0 ? static_cast<int>(std::min<int64_t>(c.maxOpenConns, 1 << 20)) : 30;
  // Every connection the workers use at once stays open between requests: a smaller idle list
  // closes and reopens connections under load, hundreds per second.
  l.maxIdle = c.maxIdleConns > 0 ? static_cast<int>(std::min<int64_t>(c.maxIdleConns, l.maxOpen)) : l.maxOpen;
  l.maxLifetime = std::chrono::seconds(300);
  l.maxIdleTime = std::chrono::seconds(60);
  return l;
}

mysql::PoolLimits installerPoolLimits() {
  mysql::PoolLimits l;
  l.maxOpen = 5;
  l.maxIdle = 2;
  l.maxLifetime = std::chrono::seconds(60);
  return l;
}

Result<std::shared_ptr<Database>> InitDB(const DatabaseConfig& config, SteadyClock clock) {
  auto opened = openChecked(siteConnectOptions(config), config.port, sitePoolLimits(config), std::move(clock));
  if (!opened) return std::unexpected(opened.error());
  if (auto st = applySchemaPatches(**opened); !st) {
    logIfFailed((*opened)->Close(), "[db] close");
    return fail(st.error().within("schema patch"));
  }
  {
    std::unique_lock lock(handleMu);
    handle = *opened;
  }
  logf("[db] MySQL 已连接 %s:%s/%s", config.host.c_str(), config.port.c_str(), config.database.c_str());
  return std::shared_ptr<Database>(*opened);
}

Result<std::shared_ptr<Database>> OpenMySQL(const DatabaseConfig& config, SteadyClock clock) {
  auto opened = openChecked(installerConnectOptions(config), orDefault(utf8::trimmedCopy(config.port), "3306"),
                            installerPoolLimits(), std::move(clock));
  if (!opened) return std::unexpected(opened.error());
  return std::shared_ptr<Database>(*opened);
}

std::shared_ptr<Database> GetDB() {
  std::shared_lock lock(handleMu);
  return handle;
}

Status CloseDB() {
  std::unique_lock lock(handleMu);
  if (!handle) return {};
  Status st = handle->Close();
  handle.reset();
  return st;
}

}  // namespace vt::db
