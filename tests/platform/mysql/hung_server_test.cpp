// A server that stops answering (stopped, hung, or behind a path that drops packets: here a proxy
// that stops forwarding) holds no caller past the bounds: each statement's reply, each new
// connection's greeting, a bounded caller's wait for a pooled connection. What ran into a bound
// fails as an unreachable database, its link never used again, and the pool works at once when
// the server answers again.
#include <gtest/gtest.h>

#include <functional>
#include <future>
#include <optional>
#include <utility>

#include "platform/mysql/link_watch.h"
#include "platform/mysql/pool.h"
#include "support/eventually.h"
#include "support/tcp_faults.h"
#include "support/test_db.h"

namespace vt::mysql {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// What a call made of the failure, and whether it noted the database unreachable on its thread.
struct Outcome {
  Status status;
  bool noted = false;
};

Status statusOf(const auto& result) {
  if (result) return {};
  return std::unexpected(result.error());
}

class MysqlHungServerTest : public test::DatabaseTest {
 protected:
  void SetUp() override {
    test::DatabaseTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    proxy.emplace(dbConfig.host, std::stoi(dbConfig.port));
    auto direct = Connection::open(test::connectOptions(dbConfig));
    ASSERT_TRUE(direct) << direct.error().message;
    ASSERT_TRUE((*direct)->exec("CREATE TABLE notes (id BIGINT AUTO_INCREMENT PRIMARY KEY, v INT)", {}));
  }

  // The test server through the proxy, each wait bounded by the site's connect bound: short, and
  // above a pause of this process (the proxy's thread too) on a busy machine.
  std::shared_ptr<Pool> poolViaProxy() {
    ConnectOptions o = test::connectOptions(dbConfig);
    o.host = "127.0.0.1";
    o.port = static_cast<unsigned>(proxy->port());
    o.connectTimeoutSeconds = 3;
    o.replyTimeoutSeconds = 3;
    return Pool::create(o, {.maxOpen = 4, .maxIdle = 4});
  }

  // What call made of a server that stopped answering from its start, none when it did not return
  // within the wait limit.
  std::optional<Outcome> whileHeld(const std::function<Status()>& call) {
    proxy->hold();
    return test::returnedWhileHeld(*proxy, [&] {
      (void)takeDatabaseUnreachable();
      Status st = call();
      return Outcome{std::move(st), takeDatabaseUnreachable()};
    });
  }

  std::optional<test::CuttableProxy> proxy;
};

TEST_F(MysqlHungServerTest, EveryWaitOnAServerThatStopsAnsweringEndsAsUnreachable) {
  struct Case {
    const char* name;
    bool idleConnection;  // the pool holds one opened before the server stopped answering
    std::function<Status(Pool&)> call;
  };
  const Case cases[] = {
      {"a statement without arguments", true, [](Pool& p) { return statusOf(p.exec("DO 1")); }},
      {"a read with arguments", true, [](Pool& p) { return statusOf(p.query("SELECT ? AS v", {Value(1)})); }},
      {"a write with arguments", true,
       [](Pool& p) { return statusOf(p.exec("INSERT INTO notes (v) VALUES (?)", {Value(1)})); }},
      {"a transaction's statements on a leased connection", true,
       [](Pool& p) -> Status {
         auto lease = p.acquire();
         if (!lease) return std::unexpected(lease.error());
         return statusOf(lease->noted((*lease)->exec("START TRANSACTION", {})));
       }},
      {"a new connection's greeting", false, [](Pool& p) { return statusOf(p.query("SELECT 1")); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::shared_ptr<Pool> pool = poolViaProxy();
    if (c.idleConnection) {
      ASSERT_TRUE(pool->ping());
    }
    std::optional<Outcome> outcome = whileHeld([&] { return c.call(*pool); });
    ASSERT_TRUE(outcome) << "the call waited for the server past its bound";
    ASSERT_FALSE(outcome->status) << "a call that got no reply succeeded";
    EXPECT_EQ(outcome->status.error().condition, DbCondition::Unreachable) << outcome->status.error().message;
    EXPECT_TRUE(outcome->noted) << "its request would not be answered as an outage";
    EXPECT_EQ(pool->stats().open, 0) << "the link that got no reply is kept for another caller";

    auto again = pool->query("SELECT 1 AS one");
    ASSERT_TRUE(again) << "the pool did not work at once when the server answered again: " << again.error().message;
    pool->close();
  }
}

// The server's own bound on a statement ends one that runs long on a server that answers: the
// failure is the server's (busy), and the link goes on serving.
TEST_F(MysqlHungServerTest, AStatementTheServerEndsAtItsBoundKeepsItsLink) {
  ConnectOptions o = test::connectOptions(dbConfig);
  o.statementTimeSeconds = 1;
  auto conn = Connection::open(o);
  ASSERT_TRUE(conn) << conn.error().message;
  auto slow = (*conn)->query("SELECT SLEEP(?) AS s", {Value(3)});
  ASSERT_FALSE(slow) << "the statement ran past the server's bound";
  EXPECT_EQ(slow.error().condition, DbCondition::Overloaded) << slow.error().message;
  EXPECT_FALSE((*conn)->broken());
  auto after = (*conn)->query("SELECT 1 AS one", {});
  ASSERT_TRUE(after) << after.error().message;
  EXPECT_EQ(after->rows.at(0)["one"], Value(1));
}

// A bounded caller (a request) waits for a connection only until its bound, starts nothing once
// the database was found unreachable within it, and a bound lifted inside it (a schema change)
// lets its work go on.
TEST_F(MysqlHungServerTest, ABoundedCallerWaitsForAConnectionNoLongerThanItsBound) {
  auto pool = Pool::create(test::connectOptions(dbConfig), {.maxOpen = 1, .maxIdle = 1});
  std::optional<Lease> held;
  {
    auto lease = pool->acquire();
    ASSERT_TRUE(lease) << lease.error().message;
    held.emplace(std::move(*lease));
  }
  auto waiting = std::async(std::launch::async, [&] {
    DatabaseWaitBound bound(Clock::now() + 50ms);
    (void)takeDatabaseUnreachable();
    auto lease = pool->acquire();
    return Outcome{statusOf(lease), takeDatabaseUnreachable()};
  });
  const bool answered = waiting.wait_for(test::kWaitLimit) == std::future_status::ready;
  held.reset();
  Outcome outcome = waiting.get();
  ASSERT_TRUE(answered) << "the wait for a connection outlasted its bound";
  ASSERT_FALSE(outcome.status);
  EXPECT_EQ(outcome.status.error().condition, DbCondition::Unreachable) << outcome.status.error().message;
  EXPECT_TRUE(outcome.noted);

  DatabaseWaitBound bound(Clock::now() + 1h);
  (void)takeDatabaseUnreachable();
  ASSERT_TRUE(pool->query("SELECT 1")) << "within its bound";
  noteDatabaseUnreachable();
  auto refused = pool->query("SELECT 1");
  ASSERT_FALSE(refused) << "new work started after the database was found unreachable";
  EXPECT_EQ(refused.error().condition, DbCondition::Unreachable);
  {
    DatabaseWaitBound lifted(std::nullopt);
    EXPECT_TRUE(pool->query("SELECT 1")) << "a lifted bound still held";
  }
  EXPECT_FALSE(pool->query("SELECT 1")) << "the bound holds again once the lifted one ends";
  (void)takeDatabaseUnreachable();
}

}  // namespace
}  // namespace vt::mysql
