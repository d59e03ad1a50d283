// Kept values that grant access: a request writes only on what the database still grants, reads
// them afresh where it must hold fresh access or the change feed is silent, and never gets the
// previous value while one is renewed.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <latch>
#include <optional>
#include <string>

#include "db/changes/change_feed.h"
#include "db/convert.h"
#include "db/database.h"
#include "db/kept/kept_authorization.h"
#include "support/eventually.h"
#include "support/manual_clock.h"
#include "support/test_db.h"

namespace vt::core {

using namespace db;

namespace {

// A right held in a table the test changes behind the site's back (as an operator's SQL would),
// kept as the site keeps group rights, on the test's clock (it moves only when the test moves it).
class KeptAuthorizationTest : public test::DatabaseTest {
 protected:
  void SetUp() override {
    test::DatabaseTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    auto opened = OpenMySQL(dbConfig, clock.source());
    ASSERT_TRUE(opened) << opened.error().message;
    db = *opened;
    // The request's writes go to a table of a group the right does not follow.
    for (const char* sql : {"CREATE TABLE rights (name VARCHAR(32) PRIMARY KEY, held INT NOT NULL)",
                            "CREATE TABLE vt_tags (id INT AUTO_INCREMENT PRIMARY KEY, what VARCHAR(32))",
                            "INSERT INTO rights VALUES ('delete', 1)"}) {
      ASSERT_TRUE(db->UpdatePrepared(sql)) << sql;
    }
  }
  void TearDown() override {
    if (db) (void)db->Close();
  }

  // The change of a hand-made statement: on another connection, so the site's log never hears of it.
  void setRightBehindTheSitesBack(bool held) {
    auto other = OpenMySQL(dbConfig);
    ASSERT_TRUE(other);
    auto pool = (*other)->pool();
    ASSERT_TRUE(pool->exec("UPDATE rights SET held = ? WHERE name = 'delete'", {held ? 1 : 0}));
    (void)(*other)->Close();
  }

  Result<bool> readRight(SqlRunner& reader) {
    ++reads;
    auto v = reader.GetOnePrepared("SELECT held FROM rights WHERE name = 'delete'");
    if (!v) return std::unexpected(v.error());
    return toInt64(*v) == 1;
  }

  static Error refusal() { return Error{"", ErrorKind::Forbidden}; }

  // The right as a request is served it: the whole value read by `read`; confirmed, before the
  // request acts, by a read of what it grants (counted apart).
  Result<bool> served(KeptAuthorization<bool>& kept, const KeptAuthorization<bool>::Read& read) {
    return kept.get(
        *db, "delete", read, [](bool held) { return held; },
        [this](SqlRunner& runner, bool) {
          ++confirmations;
          return readRight(runner);
        });
  }
  Result<bool> served(KeptAuthorization<bool>& kept) {
    return served(kept, [this](SqlRunner& reader) { return readRight(reader); });
  }

  int64_t writesDone() { return toInt64(*db->GetOnePrepared("SELECT COUNT(*) FROM vt_tags")); }

  test::ManualClock clock;
  std::shared_ptr<Database> db;
  std::atomic<int> reads{0};
  std::atomic<int> confirmations{0};
};

// Granted from a kept value, taken away by hand: the request still reads as granted, but its write
// is refused and so is every later one of the request; work outside a request is not asked.
TEST_F(KeptAuthorizationTest, AWriteOnAKeptRightTakenAwayIsRefused) {
  KeptAuthorization<bool> kept(*db->kept(), KeptKind::GroupRights, 8, groupBit(ChangeGroup::Users), refusal());
  ASSERT_EQ(served(kept), true);
  {
    RequestAuthorizationScope request;
    ASSERT_EQ(served(kept), true) << "kept: what every reader is shown";
    ASSERT_TRUE(db->InsertPrepared("INSERT INTO vt_tags (what) VALUES ('granted')")) << "still held: written";
  }
  setRightBehindTheSitesBack(false);
  {
    RequestAuthorizationScope request;
    auto shown = served(kept);
    ASSERT_TRUE(shown) << shown.error().message;
    ASSERT_TRUE(*shown) << "the kept value trails the hand-made change";
    auto refused = db->InsertPrepared("INSERT INTO vt_tags (what) VALUES ('revoked')");
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().kind, ErrorKind::Forbidden);
    auto again = db->UpdatePrepared("UPDATE vt_tags SET what = 'changed'");
    ASSERT_FALSE(again) << "every later write of the request";
    EXPECT_EQ(again.error().kind, ErrorKind::Forbidden);
  }
  EXPECT_EQ(writesDone(), 1);
  ASSERT_TRUE(db->InsertPrepared("INSERT INTO vt_tags (what) VALUES ('site work')")) << "no request: not asked";
}

// What no write covers (a privileged page, a paid link, an outside call) asks for the confirmation
// itself: once per value served, by the value's own confirming read, never the whole read again; a
// right taken away refuses that act and every later act and write of the request.
TEST_F(KeptAuthorizationTest, AnActWithoutAWriteConfirmsWhatItWasGrantedOnce) {
  KeptAuthorization<bool> kept(*db->kept(), KeptKind::GroupRights, 8, groupBit(ChangeGroup::Users), refusal());
  ASSERT_EQ(served(kept), true);
  const int wholeReads = reads;
  {
    RequestAuthorizationScope request;
    ASSERT_EQ(served(kept), true);
    ASSERT_TRUE(confirmKeptAccess(*db));
    ASSERT_TRUE(confirmKeptAccess(*db)) << "confirmed already";
    EXPECT_EQ(confirmations, 1);
    EXPECT_EQ(reads - confirmations, wholeReads) << "the whole value was read again to confirm it";
  }
  setRightBehindTheSitesBack(false);
  {
    RequestAuthorizationScope request;
    ASSERT_EQ(served(kept), true) << "the kept value trails the hand-made change";
    for (int act = 0; act < 2; ++act) {
      Status refused = confirmKeptAccess(*db);
      ASSERT_FALSE(refused) << "act " << act;
      EXPECT_EQ(refused.error().kind, ErrorKind::Forbidden);
    }
    EXPECT_EQ(confirmations, 2) << "a refusal stands without a second read";
    auto write = db->InsertPrepared("INSERT INTO vt_tags (what) VALUES ('after a refused act')");
    ASSERT_FALSE(write);
    EXPECT_EQ(write.error().kind, ErrorKind::Forbidden);
  }
  EXPECT_TRUE(confirmKeptAccess(*db)) << "outside a request nothing is asked";
  EXPECT_EQ(confirmations, 2);
  EXPECT_EQ(writesDone(), 0);
}

// A value that grants nothing is not confirmed (no read before the write), and a request that must
// hold fresh access reads every value from the database, never from what is kept.
TEST_F(KeptAuthorizationTest, FreshRequestsReadTheDatabaseAndRefusalsNeedNoConfirmation) {
  KeptAuthorization<bool> kept(*db->kept(), KeptKind::GroupRights, 8, groupBit(ChangeGroup::Users), refusal());
  ASSERT_EQ(served(kept), true);
  setRightBehindTheSitesBack(false);
  {
    RequestAuthorizationScope request;
    request.request().readFreshFromNowOn();
    EXPECT_EQ(served(kept), false);
  }
  {
    RequestAuthorizationScope request;
    EXPECT_EQ(served(kept), false) << "the fresh read was kept";
    const int before = reads;
    ASSERT_TRUE(db->InsertPrepared("INSERT INTO vt_tags (what) VALUES ('not on the right')"));
    EXPECT_EQ(reads, before) << "nothing granted, nothing to confirm";
  }
}

// While the change feed is silent, another process's revocation may be unheard of: every read of
// access goes to the database; and the general kept values are read again on the reader's path
// once read before the silence's bound.
TEST_F(KeptAuthorizationTest, ASilentFeedSendsEveryReadToTheDatabase) {
  ChangeLog& log = db->changes();
  KeptAuthorization<bool> kept(*db->kept(), KeptKind::GroupRights, 8, groupBit(ChangeGroup::Users), refusal());
  KeptReads<int> general(log, 8, groupBit(ChangeGroup::Settings));
  std::atomic<int> generalValue{1};
  auto generalRead = [&] { return std::optional<int>(generalValue.load()); };
  ASSERT_EQ(served(kept), true);
  ASSERT_EQ(general.get("k", generalRead), 1);
  // Read at the round: by the time the feed is silent, as old as the silence's bound.
  log.noteFeedRound(clock.now());
  setRightBehindTheSitesBack(false);
  generalValue = 2;
  clock.advance(kChangeFeedSilence - std::chrono::milliseconds(1));
  ASSERT_EQ(served(kept), true) << "the feed is current: kept";
  ASSERT_EQ(general.get("k", generalRead), 1);

  clock.advance(std::chrono::milliseconds(1));
  ASSERT_TRUE(log.feedSilent()) << "no round noted since";
  EXPECT_EQ(served(kept), false);
  EXPECT_EQ(general.get("k", generalRead), 2);
  log.noteFeedStopped();
  EXPECT_FALSE(log.feedSilent()) << "no feed runs: nothing to be silent";
}

// Another process takes the right away while the change feed's head row is held (as by a process
// stopped in the middle of a publication): its change cannot be published. This process has
// nothing to publish, so its feed goes on reading, but no round of it sees the head: past the
// silence's bound the right is read from the database.
TEST_F(KeptAuthorizationTest, ARevocationThatCannotBePublishedIsReadOnceTheFeedIsSilent) {
  ASSERT_TRUE(ensureChangeFeedTables(*db));
  auto opened = OpenMySQL(dbConfig, clock.source());
  ASSERT_TRUE(opened);
  std::shared_ptr<Database> other = *opened;
  ChangeFeed feed(*db), otherFeed(*other);
  ASSERT_TRUE(otherFeed.exchange());
  ASSERT_TRUE(feed.exchange());
  KeptAuthorization<bool> kept(*db->kept(), KeptKind::GroupRights, 8, groupBit(ChangeGroup::Users), refusal());
  ASSERT_EQ(served(kept), true);

  auto holderPool = db->pool()->alike({.maxOpen = 1, .maxIdle = 1});
  auto holder = holderPool->acquire();
  ASSERT_TRUE(holder);
  ASSERT_TRUE((*holder)->exec("START TRANSACTION", {}));
  ASSERT_TRUE((*holder)->query("SELECT seq FROM vt_change_feed_head WHERE id = 1 FOR UPDATE", {}));
  // Recorded in the other process's log, and left there: its publication would wait for the row.
  ASSERT_TRUE(other->UpdatePrepared("UPDATE rights SET held = 0 WHERE name = 'delete'"));
  clock.advance(kChangeFeedSilence);
  EXPECT_FALSE(feed.exchange()) << "the held head was seen";
  EXPECT_EQ(served(kept), false) << "served from what is kept past the silence's bound";
  ASSERT_TRUE((*holder)->exec("ROLLBACK", {}));
  (void)other->Close();
}

// While one reader renews an outdated right, another is not shown the previous one, however
// recent the change: it waits for the renewal.
TEST_F(KeptAuthorizationTest, NoPreviousValueStandsInWhileOneIsRenewed) {
  ChangeLog& log = db->changes();
  KeptAuthorization<bool> kept(*db->kept(), KeptKind::GroupRights, 8, groupBit(ChangeGroup::Users), refusal());
  ASSERT_EQ(served(kept), true);
  ChangeSet revoked;
  revoked.add(ChangeGroup::Users);
  log.recordRemote(revoked);

  std::latch renewing(1);
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  auto renewal = std::async(std::launch::async, [&] {
    return served(kept, [&](SqlRunner&) -> Result<bool> {
      renewing.count_down();
      released.wait();
      return false;
    });
  });
  renewing.wait();
  auto other = std::async(std::launch::async, [&] { return served(kept); });
  // A stand-in would answer at once; a reader that waits for the renewal is counted as waiting.
  ASSERT_TRUE(test::eventually(
      [&] { return kept.waiting() == 1 || other.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }));
  release.set_value();
  EXPECT_EQ(renewal.get(), false);
  EXPECT_EQ(other.get(), false) << "the previous value stood in for the renewal";
}

}  // namespace
}  // namespace vt::core
