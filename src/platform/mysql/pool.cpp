#include "platform/mysql/pool.h"

#include <algorithm>
#include <functional>

#include "platform/mysql/link_watch.h"

namespace vt::mysql {

namespace {

// The thread's bound on its database waits is over: no new work starts, and the request is
// answered as for a database that cannot be reached.
std::unexpected<Error> waitBoundOver() {
  noteDatabaseUnreachable();
  return fail(Error{.message = "sql: the database did not answer within the request's wait bound",
                    .condition = DbCondition::Unreachable});
}

}  // namespace

Lease::Lease(std::shared_ptr<Pool> pool, std::unique_ptr<Connection> conn,
             std::chrono::steady_clock::time_point createdAt, bool reused)
    : pool_(std::move(pool)), conn_(std::move(conn)), createdAt_(createdAt), reused_(reused) {}

Lease::Lease(Lease&& other) noexcept
    : pool_(std::move(other.pool_)),
      conn_(std::move(other.conn_)),
      createdAt_(other.createdAt_),
      reused_(other.reused_) {}

Lease::~Lease() {
  if (pool_) pool_->release(std::move(conn_), createdAt_);
}

std::shared_ptr<Pool> Pool::create(ConnectOptions options, PoolLimits limits) {
  std::shared_ptr<Pool> pool(new Pool(std::move(options), limits));
  return pool;
}

std::shared_ptr<Pool> Pool::unboundedAlike(PoolLimits limits) const {
  ConnectOptions options = options_;
  options.statementTimeSeconds = 0;
  options.replyTimeoutSeconds = 0;
  return create(std::move(options), limits);
}

Pool::Pool(ConnectOptions options, PoolLimits limits) : options_(std::move(options)), limits_(limits) {
  if (limits_.maxLifetime.count() > 0 || limits_.maxIdleTime.count() > 0) {
    cleaner_ = std::thread([this] { cleanerLoop(); });
  }
}

Pool::~Pool() {
  close();
  if (cleaner_.joinable()) cleaner_.join();
}

Pool::Clock::time_point Pool::now() const { return steadyNow(limits_.clock); }

bool Pool::expired(Clock::time_point createdAt, Clock::time_point idleSince, Clock::time_point now) const {
  if (limits_.maxLifetime.count() > 0 && now - createdAt >= limits_.maxLifetime) return true;
  if (limits_.maxIdleTime.count() > 0 && now - idleSince >= limits_.maxIdleTime) return true;
  return false;
}

std::vector<std::unique_ptr<Connection>> Pool::takeExpiredLocked(Clock::time_point now) {
  std::vector<std::unique_ptr<Connection>> out;
  for (auto it = idle_.begin(); it != idle_.end();) {
    if (closed_ || expired(it->createdAt, it->idleSince, now)) {
      out.push_back(std::move(it->conn));
      it = idle_.erase(it);
      --open_;
    } else {
      ++it;
    }
  }
  if (!out.empty()) released_.notify_all();
  return out;
}

Result<Lease> Pool::acquire() {
  const std::optional<std::chrono::steady_clock::time_point> deadline = databaseWaitDeadline();
  std::unique_lock lock(mu_);
  while (true) {
    if (closed_) return fail("sql: database is closed");
    if (deadline && std::chrono::steady_clock::now() >= *deadline) return waitBoundOver();
    auto stale = takeExpiredLocked(now());
    if (!idle_.empty()) {
      // Most recently used first: it is the least likely to have been dropped by the server.
      IdleConnection entry = std::move(idle_.back());
      idle_.pop_back();
      lock.unlock();
      stale.clear();
      if (!entry.conn->closedWhileIdle()) {
        return Lease(shared_from_this(), std::move(entry.conn), entry.createdAt, true);
      }
      // Killed or dropped by the server while idle (a restart leaves every idle link so): close
      // it and look again, so no statement is lost on it.
      entry.conn.reset();
      lock.lock();
      --open_;
      released_.notify_one();
      continue;
    }
    if (open_ < limits_.maxOpen) {
      ++open_;
      lock.unlock();
      stale.clear();
      auto conn = Connection::open(options_);
      if (!conn) {
        noteDatabaseUnreachable();
        std::lock_guard relock(mu_);
        --open_;
        released_.notify_one();
        // Refused at the door (a wrong password, an unknown schema) is no connection either.
        Error refused = conn.error();
        if (!isDatabaseBusy(refused.condition)) refused.condition = DbCondition::Unreachable;
        return std::unexpected(std::move(refused));
      }
      return Lease(shared_from_this(), std::move(*conn), now(), false);
    }
    if (!stale.empty()) {
      // Close outside the lock, then look again: closing freed room.
      lock.unlock();
      stale.clear();
      lock.lock();
      continue;
    }
    ++waiting_;
    if (deadline) {
      released_.wait_until(lock, *deadline);
    } else {
      released_.wait(lock);
    }
    --waiting_;
  }
}

void Pool::release(std::unique_ptr<Connection> conn, Clock::time_point createdAt) {
  if (!conn) return;
  std::unique_lock lock(mu_);
  const Clock::time_point at = now();
  bool keep =
      !closed_ && !conn->broken() && !expired(createdAt, at, at) && static_cast<int>(idle_.size()) < limits_.maxIdle;
  if (keep) {
    idle_.push_back(IdleConnection{std::move(conn), createdAt, at});
  } else {
    --open_;
  }
  released_.notify_one();
  lock.unlock();
  conn.reset();  // closes a discarded connection outside the lock
}

template <class T>
Result<T> Pool::withRetry(const std::function<Result<T>(Connection&)>& run) {
  auto lease = acquire();
  if (!lease) return std::unexpected(lease.error());
  Result<T> out = run(**lease);
  if (!out && lease->reused_ && (*lease)->failedBeforeRunning()) {
    // Drop the dead connection; the idle list may hold more from the same outage, so take a
    // new one directly.
    { Lease dead = std::move(*lease); }
    std::unique_lock lock(mu_);
    auto stale = std::move(idle_);
    idle_.clear();
    open_ -= static_cast<int>(stale.size());
    lock.unlock();
    stale.clear();
    auto fresh = acquire();
    if (!fresh) return std::unexpected(fresh.error());
    return fresh->noted(run(**fresh));
  }
  return lease->noted(std::move(out));
}

Result<ResultSet> Pool::query(std::string_view sql, const Args& args) {
  return withRetry<ResultSet>([&](Connection& c) { return c.query(sql, args); });
}

// Run again only when the first connection failed before running anything: onRow has had no row.
Result<std::vector<std::string>> Pool::queryEach(std::string_view sql, const Args& args, const RowSink& onRow) {
  return withRetry<std::vector<std::string>>([&](Connection& c) { return c.queryEach(sql, args, onRow); });
}

Result<ExecResult> Pool::exec(std::string_view sql, const Args& args) {
  return withRetry<ExecResult>([&](Connection& c) { return c.exec(sql, args); });
}

Status Pool::ping() {
  auto lease = acquire();
  if (!lease) return std::unexpected(lease.error());
  return (*lease)->ping();
}

void Pool::close() {
  std::unique_lock lock(mu_);
  closed_ = true;
  auto idle = std::move(idle_);
  idle_.clear();
  open_ -= static_cast<int>(idle.size());
  released_.notify_all();
  cleanerWake_.notify_all();
  lock.unlock();
  idle.clear();
}

Pool::Stats Pool::stats() const {
  std::lock_guard lock(mu_);
  return Stats{open_, static_cast<int>(idle_.size()), waiting_, closed_};
}

void Pool::cleanerLoop() {
  auto interval = std::chrono::seconds::max();
  for (auto limit : {limits_.maxLifetime, limits_.maxIdleTime}) {
    if (limit.count() > 0) interval = std::min(interval, limit);
  }
  interval = std::max(interval / 2, std::chrono::seconds(1));
  std::unique_lock lock(mu_);
  while (!closed_) {
    cleanerWake_.wait_for(lock, interval);
    auto stale = takeExpiredLocked(now());
    lock.unlock();
    stale.clear();
    lock.lock();
  }
}

}  // namespace vt::mysql
