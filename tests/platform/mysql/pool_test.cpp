/*
 * Exercises a connection pool against a real server: how leases are handed out, waited for, given
 * back and dropped. A connection returns to the pool when its Lease is destroyed, so the tests put
 * leases in inner blocks and read the pool's stats after them. The server's connection ids tell
 * whether a lease got the same connection or a new one. Where another thread or the pool's cleaner
 * has to act first, the stats are polled until the expected state shows.
 */
#include "platform/mysql/pool.h"

#include <gtest/gtest.h>

#include <atomic>
#include <future>

#include "support/eventually.h"
#include "support/manual_clock.h"
#include "support/test_db.h"

namespace vt::mysql {
namespace {

using namespace std::chrono_literals;

class MysqlPoolTest : public test::DatabaseTest {
 protected:
  std::shared_ptr<Pool> makePool(PoolLimits limits) { return Pool::create(test::connectOptions(dbConfig), limits); }

  // Returns 0 when the query fails, after recording the failure.
  int64_t connectionId(Connection& c) {
    auto rs = c.query("SELECT CONNECTION_ID() AS id", {});
    EXPECT_TRUE(rs);
    return rs ? rs->rows.at(0)["id"].asInt() : 0;
  }

  // Works from a connection of its own outside the pool, so the pool's stats are not affected by
  // it.
  void kill(int64_t id) {
    auto killer = Connection::open(test::connectOptions(dbConfig));
    ASSERT_TRUE(killer);
    ASSERT_TRUE((*killer)->exec("KILL CONNECTION ?", {id}));
  }
};

TEST_F(MysqlPoolTest, AcquireWaitsWhileAllConnectionsAreInUse) {
  auto pool = makePool({.maxOpen = 1, .maxIdle = 1});
  auto first = pool->acquire();
  ASSERT_TRUE(first) << first.error().message;

  std::atomic<bool> got{false};
  auto waiter = std::async(std::launch::async, [&] {
    auto second = pool->acquire();
    got = second.has_value();
    return second.has_value();
  });
  // Releasing the lease before the other thread is queued would let it acquire without waiting,
  // and the test would prove nothing.
  ASSERT_TRUE(test::eventually([&] { return pool->stats().waiting == 1; }));
  EXPECT_FALSE(got);
  { Lease done = std::move(*first); }
  EXPECT_TRUE(waiter.get());
  // The waiter took over the single slot; no second connection was opened for it.
  EXPECT_EQ(pool->stats().open, 1);
}

TEST_F(MysqlPoolTest, IdleConnectionsAreReusedUpToTheIdleLimit) {
  auto pool = makePool({.maxOpen = 3, .maxIdle = 1});
  {
    auto a = pool->acquire();
    auto b = pool->acquire();
    ASSERT_TRUE(a && b);
    EXPECT_EQ(pool->stats().open, 2);
  }
  // Both leases ended, but only one connection fits the idle limit, so the other was closed and
  // open fell from 2 to 1.
  EXPECT_EQ(pool->stats().open, 1);
  EXPECT_EQ(pool->stats().idle, 1);

  int64_t before = 0;
  {
    auto lease = pool->acquire();
    before = connectionId(**lease);
  }
  auto lease = pool->acquire();
  EXPECT_EQ(connectionId(**lease), before);
}

TEST_F(MysqlPoolTest, CloseWakesWaitersAndRefusesLaterUse) {
  auto pool = makePool({.maxOpen = 1, .maxIdle = 1});
  auto held = pool->acquire();
  ASSERT_TRUE(held);
  auto waiter = std::async(std::launch::async, [&] { return pool->acquire(); });
  ASSERT_TRUE(test::eventually([&] { return pool->stats().waiting == 1; }));
  pool->close();
  auto woken = waiter.get();
  ASSERT_FALSE(woken);
  EXPECT_EQ(woken.error().message, "sql: database is closed");
  EXPECT_FALSE(pool->query("SELECT 1"));
  { Lease done = std::move(*held); }
  // A lease may outlive close; its connection is then closed on return and not kept idle.
  EXPECT_EQ(pool->stats().open, 0);
}

TEST_F(MysqlPoolTest, BrokenConnectionIsDiscardedNotReturned) {
  auto pool = makePool({.maxOpen = 2, .maxIdle = 2});
  {
    auto lease = pool->acquire();
    ASSERT_TRUE(lease);
    kill(connectionId(**lease));
    // The kill happens on the server, and this failing statement is what lets the client side mark
    // the connection broken.
    EXPECT_FALSE((*lease)->query("SELECT 1", {}));
    EXPECT_TRUE((*lease)->broken());
  }
  // There was idle room for two, so it is the broken state and not the limit that kept the
  // connection out.
  EXPECT_EQ(pool->stats().open, 0);
  EXPECT_EQ(pool->stats().idle, 0);
}

TEST_F(MysqlPoolTest, StatementOnAnIdleConnectionThatDiedRunsOnAFreshOne) {
  auto pool = makePool({.maxOpen = 2, .maxIdle = 1});
  int64_t idleId = 0;
  {
    auto lease = pool->acquire();
    ASSERT_TRUE(lease);
    idleId = connectionId(**lease);
  }
  kill(idleId);
  auto rs = pool->query("SELECT CONNECTION_ID() AS id");
  ASSERT_TRUE(rs) << rs.error().message;
  EXPECT_NE(rs->rows.at(0)["id"].asInt(), idleId);
  EXPECT_EQ(pool->stats().open, 1);
}

// Idle times go by the test's clock: a connection idle for less than the bound is kept and used
// again; one idle that long is closed by the pool's cleaner.
TEST_F(MysqlPoolTest, IdleConnectionsPastTheirIdleTimeAreClosed) {
  // Declared before the pool so that it still exists while the pool, which takes its time source,
  // is destroyed.
  test::ManualClock clock;
  auto pool = makePool({.maxOpen = 2, .maxIdle = 2, .maxIdleTime = 1s, .clock = clock.source()});
  int64_t first = 0;
  {
    auto lease = pool->acquire();
    ASSERT_TRUE(lease);
    first = connectionId(**lease);
  }
  clock.advance(999ms);
  EXPECT_EQ(pool->stats().idle, 1);
  {
    auto lease = pool->acquire();
    ASSERT_TRUE(lease);
    EXPECT_EQ(connectionId(**lease), first) << "kept within its idle time";
  }
  // The second lease restarted the idle time at 999ms, so the connection has now been idle for
  // exactly 1s, which already counts as past the bound.
  clock.advance(1s);
  EXPECT_TRUE(test::eventually([&] { return pool->stats().idle == 0; }));
  EXPECT_EQ(pool->stats().open, 0);
}

TEST_F(MysqlPoolTest, FailedConnectFreesItsSlot) {
  ConnectOptions wrong = test::connectOptions(dbConfig);
  wrong.password += "-wrong";
  // With a single slot, one leaked by the failed connect would leave the second ping waiting.
  auto pool = Pool::create(wrong, {.maxOpen = 1, .maxIdle = 1});
  auto first = pool->ping();
  ASSERT_FALSE(first);
  EXPECT_NE(first.error().message.find("Access denied"), std::string::npos) << first.error().message;
  EXPECT_EQ(pool->stats().open, 0);
  EXPECT_FALSE(pool->ping());  // does not hang on the slot of the failed attempt
}

}  // namespace
}  // namespace vt::mysql
