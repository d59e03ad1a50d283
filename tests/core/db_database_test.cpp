#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <latch>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "db/convert.h"
#include "db/database.h"
#include "db/named_lock.h"
#include "db/transaction.h"
#include "platform/mysql/link_watch.h"
#include "support/eventually.h"
#include "support/tcp_faults.h"
#include "support/test_db.h"

namespace vt::core {

using namespace db;

namespace {

TEST(DbLimitRuleTest, LimitOneIsAddedOnlyWhenTheWordLimitIsAbsent) {
  struct Case {
    const char* sql;
    const char* want;
  };
  const Case cases[] = {
      {"  SELECT * FROM t WHERE id = ?  ", "SELECT * FROM t WHERE id = ? LIMIT 1"},
      {"SELECT * FROM t limit 5", "SELECT * FROM t limit 5"},
      {"SELECT * FROM t LIMIT 5", "SELECT * FROM t LIMIT 5"},
      {"SELECT * FROM t WHERE id IN (SELECT id FROM u LIMIT 3)",
       "SELECT * FROM t WHERE id IN (SELECT id FROM u LIMIT 3)"},
      {"SELECT * FROM t WHERE name = 'Limit'", "SELECT * FROM t WHERE name = 'Limit'"},
      {"SELECT limited FROM t", "SELECT limited FROM t LIMIT 1"},
      {"SELECT no_limit FROM t", "SELECT no_limit FROM t LIMIT 1"},
      {"SELECT x FROM t ORDER BY id\nLIMIT\t2", "SELECT x FROM t ORDER BY id\nLIMIT\t2"},
  };
  for (const Case& c : cases) EXPECT_EQ(withLimitOne(c.sql), c.want) << c.sql;
}

class DbDatabaseTest : public test::DatabaseTest {
 protected:
  void SetUp() override {
    test::DatabaseTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    ASSERT_TRUE(CloseDB());  // start without a published handle, whatever ran before
    // A lock wait, and a time for running work again after lock conflicts, far above what the
    // tests' attempts take on a busy machine: a statement that is to give up sooner says so.
    DatabaseConfig config = dbConfig;
    config.lockWaitSeconds = 120;
    auto opened = OpenMySQL(config);
    ASSERT_TRUE(opened) << opened.error().message;
    db = *opened;
    ASSERT_TRUE(
        db->UpdatePrepared("CREATE TABLE items (id BIGINT AUTO_INCREMENT PRIMARY KEY, name VARCHAR(32), "
                           "score INT NOT NULL DEFAULT 0)"));
  }
  void TearDown() override {
    if (db) {
      EXPECT_TRUE(db->Close());
    }
    EXPECT_TRUE(CloseDB());
  }

  void addItems(std::initializer_list<const char*> names) {
    for (const char* n : names) ASSERT_TRUE(db->InsertPrepared("INSERT INTO items (name) VALUES (?)", {n}));
  }

  // The query id of the statement of this test's database running `text` now (none while none
  // does): each attempt at a statement is a query of its own.
  std::optional<int64_t> runningQuery(const std::string& text) {
    auto id = db->GetOnePrepared(
        "SELECT QUERY_ID FROM information_schema.PROCESSLIST WHERE DB = DATABASE() AND INFO = ? LIMIT 1", {text});
    if (!id || id->isNull()) return std::nullopt;
    return toInt64(*id);
  }

  std::shared_ptr<Database> db;
};

TEST_F(DbDatabaseTest, ExecutionsReportIdsAndChangedRows) {
  auto first = db->InsertPrepared("INSERT INTO items (name) VALUES (?)", {"a"});
  auto second = db->InsertPrepared("INSERT INTO items (name) VALUES (?)", {"b"});
  ASSERT_TRUE(first && second);
  EXPECT_EQ(*first, 1);
  EXPECT_EQ(*second, 2);
  EXPECT_EQ(db->UpdatePrepared("UPDATE items SET score = ? WHERE id > ?", {0, 0}).value(), 0);
  EXPECT_EQ(db->UpdatePrepared("UPDATE items SET score = ? WHERE id = ?", {9, 2}).value(), 1);
  EXPECT_EQ(db->DeletePrepared("DELETE FROM items WHERE score = ?", {9}).value(), 1);
  auto failed = db->InsertPrepared("INSERT INTO missing (x) VALUES (?)", {1});
  ASSERT_FALSE(failed);
  EXPECT_NE(failed.error().message.find("doesn't exist"), std::string::npos);
}

TEST_F(DbDatabaseTest, GetRowTakesTheFirstRowWithOrWithoutItsOwnLimit) {
  addItems({"a", "b", "c"});
  auto plain = db->GetRowPrepared("SELECT id, name FROM items ORDER BY id");
  ASSERT_TRUE(plain) << plain.error().message;
  ASSERT_TRUE(*plain);
  EXPECT_EQ((**plain)["name"], Value("a"));
  // A second LIMIT would be a syntax error: these run unchanged.
  for (const char* sql : {"SELECT name FROM items ORDER BY id DESC limit 2",
                          "SELECT name FROM items WHERE id IN (SELECT id FROM (SELECT id FROM items LIMIT 2) x) "
                          "ORDER BY id DESC"}) {
    auto row = db->GetRowPrepared(sql);
    ASSERT_TRUE(row) << sql << ": " << row.error().message;
    ASSERT_TRUE(*row);
  }
  auto none = db->GetRowPrepared("SELECT id FROM items WHERE name = ?", {"zzz"});
  ASSERT_TRUE(none);
  EXPECT_FALSE(*none);
}

TEST_F(DbDatabaseTest, GetOneReadsTheOnlyColumnOfTheFirstRow) {
  auto count = db->GetOnePrepared("SELECT COUNT(*) FROM items");
  ASSERT_TRUE(count);
  EXPECT_EQ(*count, Value(0));

  auto none = db->GetOnePrepared("SELECT name FROM items WHERE id = ?", {1});
  ASSERT_TRUE(none);
  EXPECT_TRUE(none->isNull());

  addItems({"a", "b"});
  auto first = db->GetOnePrepared("SELECT name FROM items ORDER BY id");
  ASSERT_TRUE(first);
  EXPECT_EQ(*first, Value("a"));

  auto twoColumns = db->GetOnePrepared("SELECT id, name FROM items");
  ASSERT_FALSE(twoColumns);
  EXPECT_EQ(twoColumns.error().message, "sql: expected 2 destination arguments in Scan, not 1");
}

TEST_F(DbDatabaseTest, GetAllOfAnEmptyResultIsAnEmptyList) {
  auto rows = db->GetAllPrepared("SELECT * FROM items");
  ASSERT_TRUE(rows);
  EXPECT_TRUE(rows->empty());
  addItems({"a", "b"});
  rows = db->GetAllPrepared("SELECT name FROM items ORDER BY id DESC");
  ASSERT_TRUE(rows);
  ASSERT_EQ(rows->size(), 2u);
  EXPECT_EQ((*rows)[0]["name"], Value("b"));
}

// Row by row, in the selected columns' order, on the pool and in a transaction alike; a failed
// statement hands over no row.
TEST_F(DbDatabaseTest, EachRowHandsOverTheRowsInColumnOrder) {
  addItems({"a", "b"});
  ASSERT_TRUE(db->InsertPrepared("INSERT INTO items (name) VALUES (NULL)"));
  ASSERT_TRUE(db->UpdatePrepared("UPDATE items SET score = id * 10"));
  auto rowsOf = [](SqlRunner& runner, std::string_view sql) {
    std::vector<std::string> seen;
    Status read = runner.EachRowPrepared(sql, {int64_t{1}}, [&seen](std::vector<Value>& cells) {
      std::string line;
      for (const Value& cell : cells) line += (cell.isNull() ? "null" : toString(cell)) + " ";
      seen.push_back(line);
    });
    return std::pair{read.has_value(), seen};
  };
  const char* sql = "SELECT score, name, id FROM items WHERE id >= ? ORDER BY id DESC";
  const std::vector<std::string> expected{"30 null 3 ", "20 b 2 ", "10 a 1 "};
  EXPECT_EQ(rowsOf(*db, sql), std::pair(true, expected));
  Status inTransaction = withTransaction(*db, [&](Transaction& tx) -> Status {
    EXPECT_EQ(rowsOf(tx, sql), std::pair(true, expected));
    return {};
  });
  EXPECT_TRUE(inTransaction);
  EXPECT_EQ(rowsOf(*db, "SELECT missing FROM items WHERE id >= ?"), std::pair(false, std::vector<std::string>{}));
}

TEST_F(DbDatabaseTest, TransactionsCommitOrRollBackTogether) {
  ASSERT_TRUE(withTransaction(*db, [](Transaction& tx) -> Status {
    if (auto r = tx.InsertPrepared("INSERT INTO items (name) VALUES (?)", {"kept"}); !r)
      return std::unexpected(r.error());
    EXPECT_EQ(tx.GetOnePrepared("SELECT COUNT(*) FROM items").value(), Value(1));
    return {};
  }));
  int runs = 0;
  Status failed = withTransaction(*db, [&](Transaction& tx) -> Status {
    ++runs;
    if (auto r = tx.InsertPrepared("INSERT INTO items (name) VALUES (?)", {"rolled back"}); !r) {
      return std::unexpected(r.error());
    }
    return fail("stop");
  });
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().message, "stop");
  EXPECT_EQ(runs, 1) << "a failure other than a lock conflict is not run again";
  ASSERT_TRUE(withTransaction(*db, [](Transaction& tx) -> Status {
    if (auto r = tx.UpdatePrepared("UPDATE items SET score = ?", {3}); !r) return std::unexpected(r.error());
    return {};
  }));

  auto rows = db->GetAllPrepared("SELECT name, score FROM items");
  ASSERT_TRUE(rows);
  ASSERT_EQ(rows->size(), 1u);
  EXPECT_EQ((*rows)[0]["name"], Value("kept"));
  EXPECT_EQ((*rows)[0]["score"], Value(3));
}

// A transaction that loses a lock conflict is run again, whatever its body made of the failure:
// the loser of a deadlock, a lock wait that timed out, and a body that went on after the
// conflict (whose first statement the server had already undone) all end with every row written
// once. The holder keeps row 1 until the rival has lost and begun again.
TEST_F(DbDatabaseTest, ATransactionThatLosesALockConflictIsRunAgain) {
  enum class Loser { Deadlock, LockWaitTimeout, BodyIgnoresTheConflict };
  for (Loser loser : {Loser::Deadlock, Loser::LockWaitTimeout, Loser::BodyIgnoresTheConflict}) {
    SCOPED_TRACE(static_cast<int>(loser));
    ASSERT_TRUE(db->UpdatePrepared("DELETE FROM items"));
    ASSERT_TRUE(db->UpdatePrepared("INSERT INTO items (id, name) VALUES (1, 'a'), (2, 'b')"));
    std::latch bothStarted(2);
    std::atomic<int> runs{0};
    auto bump = [](Transaction& tx, int64_t id, std::string_view wait = "") -> Status {
      std::string sql = std::string(wait) + "UPDATE items SET score = score + 1 WHERE id = ?";
      if (auto r = tx.UpdatePrepared(sql, {id}); !r) return std::unexpected(r.error());
      return {};
    };
    // The holder takes row 1, then (for a deadlock) row 2 once the rival holds it.
    auto holder = [&] {
      bool first = true;
      return withTransaction(*db, [&](Transaction& tx) -> Status {
        ++runs;
        if (Status st = bump(tx, 1); !st) return st;
        if (std::exchange(first, false)) {
          bothStarted.arrive_and_wait();
          // Row 1 stays held until the rival's lock wait timed out and it began again.
          if (loser != Loser::Deadlock) test::eventually([&] { return runs.load() >= 3; });
        }
        return loser == Loser::Deadlock ? bump(tx, 2) : Status{};
      });
    };
    auto rival = [&] {
      bool first = true;
      return withTransaction(*db, [&](Transaction& tx) -> Status {
        ++runs;
        const bool firstAttempt = std::exchange(first, false);
        if (loser == Loser::Deadlock) {
          // Whichever of the two asks for the other's row second closes the cycle.
          if (Status st = bump(tx, 2); !st) return st;
          if (firstAttempt) bothStarted.arrive_and_wait();
          return bump(tx, 1);
        }
        if (firstAttempt) bothStarted.arrive_and_wait();
        if (Status st = bump(tx, 2); !st) return st;
        // Only the first attempt gives up after a second; the next waits for the holder's commit.
        Status waited = bump(tx, 1, firstAttempt ? "SET STATEMENT innodb_lock_wait_timeout = 1 FOR " : "");
        return loser == Loser::BodyIgnoresTheConflict ? Status{} : waited;
      });
    };
    Status one, two;
    std::thread a([&] { one = holder(); });
    std::thread b([&] { two = rival(); });
    a.join();
    b.join();
    EXPECT_TRUE(one) << one.error().message;
    EXPECT_TRUE(two) << two.error().message;
    EXPECT_EQ(runs.load(), 3) << "the loser ran once more";
    auto scores = db->GetAllPrepared("SELECT id, score FROM items ORDER BY id");
    ASSERT_TRUE(scores);
    EXPECT_EQ(toInt64((*scores)[0]["score"]), 2) << "both bumped row 1";
    EXPECT_EQ(toInt64((*scores)[1]["score"]), loser == Loser::Deadlock ? 2 : 1)
        << "the undone attempt left nothing behind";
  }
}

// A statement on its own that loses a lock wait is run again, as a transaction would be. The
// holder keeps the row until the statement has lost its first wait and begun again.
TEST_F(DbDatabaseTest, AStatementOnItsOwnThatLosesALockWaitIsRunAgain) {
  addItems({"a"});
  const std::string bump =
      "SET STATEMENT innodb_lock_wait_timeout = 1 FOR UPDATE items SET score = score + 1 WHERE id = 1";
  std::latch held(1);
  std::thread holder([&] {
    EXPECT_TRUE(withTransaction(*db, [&](Transaction& tx) -> Status {
      if (auto r = tx.UpdatePrepared("UPDATE items SET score = score + 1 WHERE id = 1"); !r) {
        return std::unexpected(r.error());
      }
      held.count_down();
      std::optional<int64_t> firstAttempt;
      EXPECT_TRUE(test::eventually([&] { return (firstAttempt = runningQuery(bump)).has_value(); }));
      EXPECT_TRUE(test::eventually([&] {
        const std::optional<int64_t> now = runningQuery(bump);
        return now && now != firstAttempt;
      })) << "the statement was not run again";
      return {};
    }));
  });
  held.wait();
  auto bumped = db->UpdatePrepared(bump);
  holder.join();
  ASSERT_TRUE(bumped) << bumped.error().message;
  EXPECT_EQ(*bumped, 1);
  EXPECT_EQ(toInt64(db->GetOnePrepared("SELECT score FROM items WHERE id = 1").value()), 2);
}

// A conflict that outlasts every attempt is answered as the lock conflict it is.
TEST_F(DbDatabaseTest, AConflictThatOutlastsTheAttemptsIsReported) {
  addItems({"a"});
  std::latch held(1), done(1);
  std::thread holder([&] {
    ASSERT_TRUE(withTransaction(*db, [&](Transaction& tx) -> Status {
      if (auto r = tx.UpdatePrepared("UPDATE items SET score = 1 WHERE id = 1"); !r) return std::unexpected(r.error());
      held.count_down();
      done.wait();
      return {};
    }));
  });
  held.wait();
  int runs = 0;
  Status lost = withTransaction(*db, [&](Transaction& tx) -> Status {
    ++runs;
    auto r = tx.GetOnePrepared("SELECT score FROM items WHERE id = 1 FOR UPDATE NOWAIT");
    if (!r) return std::unexpected(r.error());
    return {};
  });
  done.count_down();
  holder.join();
  ASSERT_FALSE(lost);
  EXPECT_EQ(lost.error().condition, DbCondition::LockConflict) << lost.error().message;
  EXPECT_EQ(runs, kLockConflictAttempts);
}

// A named lock is its schema's: while it is held, another handle of the same schema waits for it
// and gives up as a busy database, and a site on another schema of the same server takes the lock
// of the same name at once (each site's requesters are its own, and so are each test process's).
TEST_F(DbDatabaseTest, ANamedLockIsHeldWithinItsSchema) {
  auto other = test::freshDatabase("DbNamedLockOtherSite");
  ASSERT_TRUE(other) << other.error().message;
  auto open = [](DatabaseConfig config) {
    config.lockWaitSeconds = 1;  // only the same schema's lock is waited for, and given up on
    auto opened = OpenMySQL(config);
    EXPECT_TRUE(opened) << opened.error().message;
    return opened ? *opened : nullptr;
  };
  auto sameSchema = open(dbConfig);
  auto otherSchema = open(*other);
  ASSERT_TRUE(sameSchema && otherSchema);
  int inside = 0;
  Status held = withNamedLock(*db, "requester-7", [&](SqlRunner&) -> Status {
    Status waited = withNamedLock(*sameSchema, "requester-7", [&](SqlRunner&) -> Status {
      ADD_FAILURE() << "the held lock was taken again on its schema";
      return {};
    });
    if (waited) {
      ADD_FAILURE() << "the lock held on its schema was not waited for";
    } else {
      EXPECT_EQ(waited.error().condition, DbCondition::LockConflict) << waited.error().message;
    }
    return withNamedLock(*otherSchema, "requester-7", [&](SqlRunner&) -> Status {
      ++inside;
      return {};
    });
  });
  EXPECT_TRUE(held) << (held ? "" : held.error().message);
  EXPECT_EQ(inside, 1) << "the other site waited for a lock of this one";
  EXPECT_TRUE(sameSchema->Close());
  EXPECT_TRUE(otherSchema->Close());
}

// A cut link is noted as the database being unreachable, and after it comes back the first
// transaction passes over the dead idle connections.
TEST_F(DbDatabaseTest, AnOutageIsNotedAndTransactionsRecoverAfterIt) {
  test::CuttableProxy proxy(dbConfig.host, std::stoi(dbConfig.port));
  DatabaseConfig viaProxy = dbConfig;
  viaProxy.host = "127.0.0.1";
  viaProxy.port = std::to_string(proxy.port());
  auto opened = OpenMySQL(viaProxy);
  ASSERT_TRUE(opened) << opened.error().message;
  std::shared_ptr<Database> linked = *opened;
  ASSERT_TRUE(withTransaction(*linked, [](Transaction& tx) -> Status {
    if (auto r = tx.GetOnePrepared("SELECT 1"); !r) return std::unexpected(r.error());
    return {};
  }));
  (void)mysql::takeDatabaseUnreachable();

  proxy.cut();
  proxy.restore();
  Status passedOver = withTransaction(*linked, [](Transaction& tx) -> Status {
    if (auto r = tx.GetOnePrepared("SELECT 1"); !r) return std::unexpected(r.error());
    return {};
  });
  EXPECT_TRUE(passedOver) << "the dead idle connection is passed over: " << passedOver.error().message;
  EXPECT_FALSE(mysql::takeDatabaseUnreachable()) << "nothing failed that the caller saw";

  proxy.cut();
  EXPECT_FALSE(linked->GetOnePrepared("SELECT 1"));
  EXPECT_TRUE(mysql::takeDatabaseUnreachable());
  Status down = withTransaction(*linked, [](Transaction&) -> Status { return {}; });
  ASSERT_FALSE(down);
  EXPECT_EQ(down.error().condition, DbCondition::Unreachable) << down.error().message;
  EXPECT_TRUE(mysql::takeDatabaseUnreachable());
  proxy.restore();
  EXPECT_TRUE(linked->GetOnePrepared("SELECT 1")) << "back without a new handle";
  EXPECT_TRUE(linked->Close());
}

// The site's handle on the test server through a proxy the test can stop, with a one-second lock
// wait (so its statements' reply bound is three seconds).
class DbHungServerTest : public DbDatabaseTest {
 protected:
  void SetUp() override {
    DbDatabaseTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    proxy.emplace(dbConfig.host, std::stoi(dbConfig.port));
    DatabaseConfig viaProxy = dbConfig;
    viaProxy.host = "127.0.0.1";
    viaProxy.port = std::to_string(proxy->port());
    viaProxy.lockWaitSeconds = 1;
    auto opened = InitDB(viaProxy);
    ASSERT_TRUE(opened) << opened.error().message;
    site = *opened;
  }

  // What work made of a server that stopped answering once it began (none when it did not return
  // within the wait limit), and whether it noted the database unreachable.
  std::optional<std::pair<Status, bool>> heldFrom(const std::function<Status()>& work) {
    return test::returnedWhileHeld(*proxy, [&] {
      (void)mysql::takeDatabaseUnreachable();
      Status st = work();
      return std::pair{std::move(st), mysql::takeDatabaseUnreachable()};
    });
  }

  std::optional<test::CuttableProxy> proxy;
  std::shared_ptr<Database> site;
};

// A write whose reply never came (a transaction's commit, a statement that commits alone, one
// under a named lock) has an unknown outcome: it is never reported as a success, it is noted for
// the outage layer, and the work is not run again (a second run could make its write twice).
TEST_F(DbHungServerTest, AWriteWhoseReplyNeverCameIsNeverASuccess) {
  struct Case {
    const char* name;
    // The write named `name`, counting its runs; the proxy holds from the moment it goes out.
    std::function<Status(const std::string& name, std::atomic<int>& runs)> write;
  };
  auto insert = [](SqlRunner& runner, const std::string& name) -> Status {
    if (auto r = runner.InsertPrepared("INSERT INTO items (name) VALUES (?)", {name}); !r) {
      return std::unexpected(r.error());
    }
    return {};
  };
  const Case cases[] = {
      {"a transaction's commit",
       [&](const std::string& name, std::atomic<int>& runs) {
         return withTransaction(*site, [&](Transaction& tx) -> Status {
           ++runs;
           if (Status st = insert(tx, name); !st) return st;
           proxy->hold();  // the commit goes out; its reply never comes back
           return {};
         });
       }},
      {"a statement on its own",
       [&](const std::string& name, std::atomic<int>& runs) {
         ++runs;
         proxy->hold();
         return insert(*site, name);
       }},
      {"a statement under a named lock",
       [&](const std::string& name, std::atomic<int>& runs) {
         return withNamedLock(*site, "hung-" + name, [&](SqlRunner& locked) {
           ++runs;
           proxy->hold();
           return insert(locked, name);
         });
       }},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string name = "once-" + std::to_string(++n);
    std::atomic<int> runs{0};
    auto outcome = heldFrom([&] { return c.write(name, runs); });
    ASSERT_TRUE(outcome) << "the write waited for its reply past the reply bound";
    auto& [written, noted] = *outcome;
    ASSERT_FALSE(written) << "a write without a reply was reported as a success";
    EXPECT_EQ(written.error().condition, DbCondition::Unreachable) << written.error().message;
    EXPECT_TRUE(noted) << "its request would not be answered as an outage";
    EXPECT_EQ(runs, 1) << "the work was run again after a write of unknown outcome";
    auto rows = db->GetOnePrepared("SELECT COUNT(*) FROM items WHERE name = ?", {name});
    ASSERT_TRUE(rows);
    EXPECT_LE(toInt64(*rows), 1) << "whether the server took the write is unknown, but never twice";
    EXPECT_TRUE(site->GetOnePrepared("SELECT 1")) << "the handle works once the server answers";
  }
}

// A transaction that cannot begin because the server stopped answering fails on the connection it
// took: each of the other idle connections would wait the reply bound again.
TEST_F(DbHungServerTest, ATransactionThatGetsNoReplyToItsBeginTriesNoOtherConnection) {
  {
    std::vector<mysql::Lease> leases;
    for (int i = 0; i < 3; ++i) {
      auto lease = site->pool()->acquire();
      ASSERT_TRUE(lease) << lease.error().message;
      leases.push_back(std::move(*lease));
    }
  }
  ASSERT_EQ(site->pool()->stats().idle, 3);
  proxy->hold();
  auto outcome = heldFrom([&] { return withTransaction(*site, [](Transaction&) -> Status { return {}; }); });
  ASSERT_TRUE(outcome) << "the transaction's start went on past the reply bound";
  ASSERT_FALSE(outcome->first);
  EXPECT_EQ(outcome->first.error().condition, DbCondition::Unreachable) << outcome->first.error().message;
  EXPECT_TRUE(outcome->second);
  EXPECT_EQ(site->pool()->stats().idle, 2) << "the other idle connections were tried one after another";
}

TEST_F(DbDatabaseTest, InitDBPublishesTheHandleAndCloseDBClearsIt) {
  EXPECT_EQ(GetDB(), nullptr);
  auto handle = InitDB(dbConfig);
  ASSERT_TRUE(handle) << handle.error().message;
  EXPECT_EQ(GetDB(), *handle);
  EXPECT_TRUE(GetDB()->GetOnePrepared("SELECT 1"));
  EXPECT_TRUE(CloseDB());
  EXPECT_EQ(GetDB(), nullptr);
  EXPECT_FALSE((*handle)->GetOnePrepared("SELECT 1"));  // its pool was closed
  EXPECT_TRUE(CloseDB());                               // nothing published: no error
}

TEST_F(DbDatabaseTest, InitDBWithAWrongPasswordFailsOnThePing) {
  DatabaseConfig wrong = dbConfig;
  wrong.password += "-wrong";
  auto handle = InitDB(wrong);
  ASSERT_FALSE(handle);
  EXPECT_EQ(handle.error().message.rfind("mysql ping: ", 0), 0u) << handle.error().message;
  EXPECT_NE(handle.error().message.find("Access denied"), std::string::npos);
  EXPECT_EQ(GetDB(), nullptr);
}

TEST_F(DbDatabaseTest, StartUpPatchCreatesAnnouncementsOnlyOnAnInstalledSchema) {
  auto tableCount = [&](const char* name) {
    return db
        ->GetOnePrepared(
            "SELECT COUNT(*) FROM information_schema.tables WHERE table_schema = DATABASE() "
            "AND table_name = ?",
            {name})
        .value();
  };
  ASSERT_TRUE(InitDB(dbConfig));
  EXPECT_EQ(tableCount("vt_announcements"), Value(0));

  ASSERT_TRUE(db->UpdatePrepared("CREATE TABLE vt_users (id BIGINT PRIMARY KEY)"));
  ASSERT_TRUE(InitDB(dbConfig));
  EXPECT_EQ(tableCount("vt_announcements"), Value(1));
  auto columns = db->GetAllPrepared(
      "SELECT column_name AS c FROM information_schema.columns WHERE table_schema = DATABASE() "
      "AND table_name = 'vt_announcements' ORDER BY ordinal_position");
  ASSERT_TRUE(columns);
  EXPECT_EQ(columns->size(), 11u);
  ASSERT_TRUE(InitDB(dbConfig));  // a second start finds it and leaves it
}

TEST(DbSettingsTest, PoolSettingsOfTheSiteAndOfTheInstaller) {
  DatabaseConfig c;
  c.host = " db.local ";
  c.charset = " latin1 ";
  c.collation = "  ";
  auto site = siteConnectOptions(c);
  EXPECT_EQ(site.host, " db.local ");
  EXPECT_EQ(site.collation, "utf8mb4_unicode_ci");
  EXPECT_EQ(site.connectTimeoutSeconds, 3u);
  // A statement may wait the lock wait for a row: the server's bound ends one past it, and the reply
  // bound, which ends the wait on a server that stopped answering, comes after that.
  EXPECT_EQ(site.lockWaitSeconds, 3u);
  EXPECT_EQ(site.statementTimeSeconds, 4u);
  EXPECT_EQ(site.replyTimeoutSeconds, 5u);
  c.lockWaitSeconds = 120;
  EXPECT_EQ(siteConnectOptions(c).replyTimeoutSeconds, 122u) << "a test's long lock wait is not cut short";
  c.lockWaitSeconds = 0;
  auto installer = installerConnectOptions(c);
  EXPECT_EQ(installer.statementTimeSeconds, 0u) << "the schema import runs as long as it takes";
  EXPECT_EQ(installer.replyTimeoutSeconds, 0u);
  EXPECT_EQ(installer.host, "db.local");
  EXPECT_EQ(installer.charset, "latin1");
  EXPECT_EQ(installerConnectOptions(DatabaseConfig{}).host, "127.0.0.1");
  EXPECT_EQ(installerConnectOptions(DatabaseConfig{}).charset, "utf8mb4");

  auto defaults = sitePoolLimits(c);
  EXPECT_EQ(defaults.maxOpen, 30);
  EXPECT_EQ(defaults.maxIdle, 30);  // as many as may be open: no reconnecting under load
  EXPECT_EQ(defaults.maxLifetime.count(), 300);
  EXPECT_EQ(defaults.maxIdleTime.count(), 60);
  c.maxOpenConns = 4;
  c.maxIdleConns = -1;
  EXPECT_EQ(sitePoolLimits(c).maxOpen, 4);
  EXPECT_EQ(sitePoolLimits(c).maxIdle, 4);
  c.maxIdleConns = 2;
  EXPECT_EQ(sitePoolLimits(c).maxIdle, 2);
  c.maxIdleConns = 9;
  EXPECT_EQ(sitePoolLimits(c).maxIdle, 4);
  EXPECT_EQ(installerPoolLimits().maxOpen, 5);
  EXPECT_EQ(installerPoolLimits().maxIdle, 2);
  EXPECT_EQ(installerPoolLimits().maxLifetime.count(), 60);
  EXPECT_EQ(installerPoolLimits().maxIdleTime.count(), 0);
}

TEST(DbSettingsTest, PortThatIsNoNumberIsASettingsError) {
  DatabaseConfig c;
  c.port = "33o6";
  auto db = OpenMySQL(c);
  ASSERT_FALSE(db);
  EXPECT_EQ(db.error().message, "invalid database port \"33o6\"");
}

}  // namespace
}  // namespace vt::core
