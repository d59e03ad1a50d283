#pragma once
// A bounded pool of connections shared by every request and background task. Each operation
// borrows a connection for its own duration; a caller that needs one connection for several
// statements (a transaction, session settings) holds a Lease.
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

#include "platform/base/steady_clock.h"
#include "platform/mysql/connection.h"
#include "platform/mysql/link_watch.h"

namespace vt::mysql {

struct PoolLimits {
  int maxOpen = 30;
  int maxIdle = 10;
  std::chrono::seconds maxLifetime{0};  // 0: no limit
  std::chrono::seconds maxIdleTime{0};  // 0: no limit
  // What lifetimes and idle times are measured by; unset: the steady clock.
  SteadyClock clock;
};

class Pool;

// One borrowed connection; returned to the pool (or discarded when broken) on destruction.
class Lease {
 public:
  Lease(Lease&& other) noexcept;
  Lease& operator=(Lease&&) = delete;
  ~Lease();

  Connection& operator*() const { return *conn_; }
  Connection* operator->() const { return conn_.get(); }

  // A statement's outcome on this connection; a link that broke under it is noted (link_watch.h).
  template <class T>
  Result<T> noted(Result<T> outcome) const {
    if (!outcome && conn_->broken()) noteDatabaseUnreachable();
    return outcome;
  }

 private:
  friend class Pool;
  Lease(std::shared_ptr<Pool> pool, std::unique_ptr<Connection> conn, std::chrono::steady_clock::time_point createdAt,
        bool reused);

  std::shared_ptr<Pool> pool_;
  std::unique_ptr<Connection> conn_;
  std::chrono::steady_clock::time_point createdAt_;
  bool reused_;  // taken from the idle list rather than opened for this caller
};

class Pool : public std::enable_shared_from_this<Pool> {
 public:
  static std::shared_ptr<Pool> create(ConnectOptions options, PoolLimits limits);
  // A pool of its own to the same server, with the same options: for work that must go on while
  // this pool's connections are all taken.
  std::shared_ptr<Pool> alike(PoolLimits limits) const { return create(options_, limits); }
  // The same for work whose statements run as long as they take (a schema change on a large table):
  // without the server's statement bound and the reply bound.
  std::shared_ptr<Pool> unboundedAlike(PoolLimits limits) const;
  // How long a statement of this pool waits for a row lock; 0: the server's setting.
  unsigned lockWaitSeconds() const { return options_.lockWaitSeconds; }
  ~Pool();
  Pool(const Pool&) = delete;
  Pool& operator=(const Pool&) = delete;

  // Waits while maxOpen connections are in use; fails once the pool is closed, and as an unreachable
  // database (noted) at the current thread's wait bound (link_watch.h), or at once past it.
  Result<Lease> acquire();

  // One statement on a borrowed connection. A statement that failed only because an idle
  // connection had died is run once more on a fresh connection.
  Result<ResultSet> query(std::string_view sql, const Args& args = {});
  Result<std::vector<std::string>> queryEach(std::string_view sql, const Args& args, const RowSink& onRow);
  Result<ExecResult> exec(std::string_view sql, const Args& args = {});
  Status ping();

  // Closes idle connections at once and busy ones when they come back; later calls fail.
  void close();

  struct Stats {
    int open = 0;
    int idle = 0;
    int waiting = 0;  // callers of acquire() waiting for a connection
    bool closed = false;
  };
  Stats stats() const;

 private:
  using Clock = std::chrono::steady_clock;
  struct IdleConnection {
    std::unique_ptr<Connection> conn;
    Clock::time_point createdAt;
    Clock::time_point idleSince;
  };

  Pool(ConnectOptions options, PoolLimits limits);
  friend class Lease;
  void release(std::unique_ptr<Connection> conn, Clock::time_point createdAt);
  bool expired(Clock::time_point createdAt, Clock::time_point idleSince, Clock::time_point now) const;
  // Removes expired idle connections; the caller holds mu_ and closes what it gets back.
  std::vector<std::unique_ptr<Connection>> takeExpiredLocked(Clock::time_point now);
  void cleanerLoop();
  Clock::time_point now() const;
  template <class T>
  Result<T> withRetry(const std::function<Result<T>(Connection&)>& run);

  const ConnectOptions options_;
  const PoolLimits limits_;
  mutable std::mutex mu_;
  std::condition_variable released_;
  std::condition_variable cleanerWake_;
  std::deque<IdleConnection> idle_;
  int open_ = 0;
  int waiting_ = 0;
  bool closed_ = false;
  std::thread cleaner_;
};

}  // namespace vt::mysql
