// Prepared statements kept per connection: reused, bounded, and never reused in a state the
// server no longer matches.
#include <gtest/gtest.h>

#include "platform/mysql/connection.h"
#include "platform/mysql/pool.h"
#include "platform/mysql/statement.h"
#include "support/test_db.h"

namespace vt::mysql {
namespace {

class MysqlStatementCacheTest : public test::DatabaseTest {
 protected:
  std::unique_ptr<Connection> open(std::size_t maxCachedStatements) {
    ConnectOptions options = test::connectOptions(dbConfig);
    options.maxCachedStatements = maxCachedStatements;
    auto c = Connection::open(options);
    EXPECT_TRUE(c) << c.error().message;
    return c ? std::move(*c) : nullptr;
  }

  // The session's own counter: statements prepared, or closed, on this connection so far.
  static int64_t sessionCount(Connection& c, const char* name) {
    auto rs = c.query("SELECT VARIABLE_VALUE AS n FROM information_schema.SESSION_STATUS WHERE VARIABLE_NAME = ?",
                      {Value(name)});
    EXPECT_TRUE(rs) << rs.error().message;
    return rs && rs->rows.size() == 1 ? std::stoll(rs->rows[0]["n"].asString()) : -1;
  }

  static void run(Connection& c, std::string_view sql, const Args& args = {}) {
    auto r = c.exec(sql, args);
    ASSERT_TRUE(r) << sql << ": " << r.error().message;
  }

  static Row onlyRow(Connection& c, std::string_view sql, const Args& args) {
    auto rs = c.query(sql, args);
    EXPECT_TRUE(rs) << sql << ": " << rs.error().message;
    if (!rs || rs->rows.size() != 1) return {};
    return rs->rows.front();
  }
};

TEST_F(MysqlStatementCacheTest, AStatementRunAgainIsNotPreparedAgain) {
  auto conn = open(8);
  ASSERT_TRUE(conn);
  sessionCount(*conn, "COM_STMT_PREPARE");  // the counter's own statement is kept from here on
  const int64_t before = sessionCount(*conn, "COM_STMT_PREPARE");
  for (int i = 0; i < 5; ++i) {
    EXPECT_EQ(onlyRow(*conn, "SELECT ? + 1 AS v", {Value(i)})["v"].asInt(), i + 1);
  }
  EXPECT_EQ(sessionCount(*conn, "COM_STMT_PREPARE") - before, 1);
  EXPECT_EQ(conn->cachedStatements(), 2u);
}

TEST_F(MysqlStatementCacheTest, TheLeastRecentlyUsedStatementIsClosedBeyondTheBound) {
  auto conn = open(2);
  ASSERT_TRUE(conn);
  // The counter's own statement takes one of the two places whenever it runs.
  auto prepares = [&] { return sessionCount(*conn, "COM_STMT_PREPARE"); };
  const int64_t start = prepares();                                        // kept: [counter]
  onlyRow(*conn, "SELECT ? AS a", {Value(1)});                             // [a, counter]
  onlyRow(*conn, "SELECT ? AS b", {Value(2)});                             // [b, a]
  EXPECT_EQ(onlyRow(*conn, "SELECT ? AS a", {Value(3)})["a"].asInt(), 3);  // [a, b], kept
  onlyRow(*conn, "SELECT ? AS c", {Value(4)});                             // [c, a]: b was the least recently used
  EXPECT_EQ(prepares(), start + 4);  // a, b, c and the counter again: [counter, c]
  EXPECT_EQ(onlyRow(*conn, "SELECT ? AS c", {Value(5)})["c"].asInt(), 5);  // [c, counter], kept
  EXPECT_EQ(prepares(), start + 4);
  EXPECT_EQ(onlyRow(*conn, "SELECT ? AS a", {Value(6)})["a"].asInt(), 6);  // closed before: prepared again
  EXPECT_EQ(prepares(), start + 5);                                        // [counter, a]: c went out
  EXPECT_EQ(conn->cachedStatements(), 2u);

  auto uncached = open(0);
  ASSERT_TRUE(uncached);
  EXPECT_EQ(onlyRow(*uncached, "SELECT ? AS a", {Value(7)})["a"].asInt(), 7);
  EXPECT_EQ(uncached->cachedStatements(), 0u);
}

// The client library holds a statement's largest result until the statement closes: a large
// read is not kept (nor kept on, if it was kept for a small one), a small one is.
TEST_F(MysqlStatementCacheTest, AStatementThatReadALargeResultIsClosedAfterItsRun) {
  auto conn = open(8);
  ASSERT_TRUE(conn);
  const char* repeat = "SELECT REPEAT('x', ?) AS text";
  const auto large = static_cast<int64_t>(Statement::kLargestResultKept + 1);
  struct Case {
    const char* what;
    int64_t length;
    std::size_t keptAfter;
  } cases[] = {
      {"a small result keeps the statement", 10, 1},
      {"a large one closes it", large, 0},
      {"a small one keeps it again", 10, 1},
      {"a large one after being kept closes it", large, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(onlyRow(*conn, repeat, {Value(c.length)})["text"].asString().size(), static_cast<std::size_t>(c.length));
    EXPECT_EQ(conn->cachedStatements(), c.keptAfter);
  }
}

TEST_F(MysqlStatementCacheTest, AKeptStatementFollowsChangesOfItsTable) {
  auto conn = open(8);
  ASSERT_TRUE(conn);
  run(*conn, "CREATE TABLE t (id INT PRIMARY KEY, name VARCHAR(10))");
  run(*conn, "INSERT INTO t VALUES (1, 'one')");
  const char* select = "SELECT * FROM t WHERE id = ?";
  EXPECT_EQ(onlyRow(*conn, select, {Value(1)})["name"], Value("one"));

  // A column added and a wider text: the same statement reads the table as it is now.
  run(*conn, "ALTER TABLE t ADD COLUMN extra INT NOT NULL DEFAULT 7, MODIFY name VARCHAR(40)");
  run(*conn, "UPDATE t SET name = ? WHERE id = ?", {Value("a much longer name than before"), Value(1)});
  Row altered = onlyRow(*conn, select, {Value(1)});
  EXPECT_EQ(altered["extra"], Value(7));
  EXPECT_EQ(altered["name"], Value("a much longer name than before"));

  // Dropped: the kept statement fails with the server's error, and is not kept failing.
  run(*conn, "DROP TABLE t");
  auto gone = conn->query(select, {Value(1)});
  ASSERT_FALSE(gone);
  EXPECT_NE(gone.error().message.find("1146"), std::string::npos) << gone.error().message;
  EXPECT_FALSE(conn->broken());
  run(*conn, "CREATE TABLE t (id INT PRIMARY KEY, label VARCHAR(10))");
  run(*conn, "INSERT INTO t VALUES (1, 'back')");
  Row recreated = onlyRow(*conn, select, {Value(1)});
  EXPECT_EQ(recreated["label"], Value("back"));
  EXPECT_FALSE(recreated.contains("name"));
}

TEST_F(MysqlStatementCacheTest, AFailedExecutionLeavesTheStatementUsable) {
  auto conn = open(8);
  ASSERT_TRUE(conn);
  run(*conn, "CREATE TABLE u (id INT PRIMARY KEY)");
  const char* insert = "INSERT INTO u (id) VALUES (?)";
  run(*conn, insert, {Value(1)});
  auto duplicate = conn->exec(insert, {Value(1)});
  ASSERT_FALSE(duplicate);
  EXPECT_NE(duplicate.error().message.find("1062"), std::string::npos);
  auto next = conn->exec(insert, {Value(2)});
  ASSERT_TRUE(next) << next.error().message;
  EXPECT_EQ(next->affectedRows, 1);
  // A wrong number of arguments is refused without running anything.
  EXPECT_FALSE(conn->exec(insert, {}));
  EXPECT_FALSE(conn->exec(insert, {Value(3), Value(4)}));
  EXPECT_EQ(onlyRow(*conn, "SELECT COUNT(*) AS n FROM u WHERE id > ?", {Value(0)})["n"].asInt(), 2);
  // A statement whose rows are never read (run as an execution) does not block the next one.
  run(*conn, "SELECT id FROM u WHERE id > ?", {Value(0)});
  EXPECT_EQ(onlyRow(*conn, "SELECT COUNT(*) AS n FROM u WHERE id > ?", {Value(0)})["n"].asInt(), 2);
}

TEST_F(MysqlStatementCacheTest, APooledConnectionKilledWhileIdleIsReplacedBeforeItsKeptStatementRuns) {
  auto pool = Pool::create(test::connectOptions(dbConfig), {.maxOpen = 2, .maxIdle = 2});
  const char* whoAmI = "SELECT CONNECTION_ID() + ? AS id";
  auto first = pool->query(whoAmI, {Value(0)});
  ASSERT_TRUE(first) << first.error().message;
  const int64_t killedId = first->rows.at(0)["id"].asInt();
  {
    auto killer = Connection::open(test::connectOptions(dbConfig));
    ASSERT_TRUE(killer);
    ASSERT_TRUE((*killer)->exec("KILL CONNECTION ?", {Value(killedId)}));
  }
  // The idle link is seen closed when it is taken, so the statement runs once, on a new link.
  for (int i = 0; i < 3; ++i) {
    auto again = pool->query(whoAmI, {Value(0)});
    ASSERT_TRUE(again) << again.error().message;
    EXPECT_NE(again->rows.at(0)["id"].asInt(), killedId);
  }
  EXPECT_EQ(pool->stats().open, 1);
}

}  // namespace
}  // namespace vt::mysql
