#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <optional>
#include <regex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "core/site_request_support.h"
#include "core/web/signed_writer_mark.h"
#include "core/writer_mark_probe.h"
#include "db/changes/change_feed.h"
#include "db/convert.h"
#include "db/kept/kept_reads.h"
#include "db/named_lock.h"
#include "db/transaction.h"
#include "support/eventually.h"
#include "support/test_db.h"

namespace vt::core {

using namespace db;

namespace {

// Two handles on one schema stand for two processes of one site: each has its own change log.
class DbChangeFeedTest : public test::DatabaseTest {
 protected:
  void SetUp() override {
    test::DatabaseTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    for (auto* handle : {&one, &two}) {
      auto opened = OpenMySQL(dbConfig);
      ASSERT_TRUE(opened) << opened.error().message;
      *handle = *opened;
    }
    ASSERT_TRUE(
        one->UpdatePrepared("CREATE TABLE vt_config (config_key VARCHAR(64) PRIMARY KEY, "
                            "config_value TEXT NULL)"));
    ASSERT_TRUE(ensureChangeFeedTables(*one));
  }
  void TearDown() override {
    for (auto& handle : {one, two}) {
      if (handle) (void)handle->Close();
    }
  }

  std::string setting(Database& db) {
    auto v = db.GetOnePrepared("SELECT config_value FROM vt_config WHERE config_key = 'site_name'");
    return v ? toString(*v) : "?";
  }

  std::shared_ptr<Database> one, two;
};

TEST_F(DbChangeFeedTest, EveryRunnerOfADatabaseRecordsWhatItCommitted) {
  ChangeLog& log = one->changes();
  uint64_t before = log.current();
  ASSERT_TRUE(one->InsertPrepared("INSERT INTO vt_config (config_key, config_value) VALUES ('a', '1')"));
  EXPECT_EQ(log.since(before, kAllChangeGroups).first, before + 1) << "a statement on the pool, at once";

  before = log.current();
  ASSERT_TRUE(withTransaction(*one, [](Transaction& tx) -> Status {
    if (auto r = tx.UpdatePrepared("UPDATE vt_config SET config_value = '2'"); !r) return std::unexpected(r.error());
    return {};
  }));
  EXPECT_EQ(log.current(), before + 1) << "a transaction, once, at its commit";

  before = log.current();
  EXPECT_FALSE(withTransaction(*one, [](Transaction& tx) -> Status {
    if (auto r = tx.UpdatePrepared("UPDATE vt_config SET config_value = '3'"); !r) return std::unexpected(r.error());
    return std::unexpected(Error{"refused"});
  }));
  EXPECT_EQ(log.current(), before) << "a rollback changed nothing";

  ASSERT_TRUE(withNamedLock(*one, "feed_test", [](SqlRunner& conn) -> Status {
    if (auto r = conn.UpdatePrepared("UPDATE vt_config SET config_value = '4'"); !r) return std::unexpected(r.error());
    return {};
  }));
  EXPECT_EQ(log.current(), before + 1) << "a connection under a named lock commits at once";
  EXPECT_EQ(two->changes().current(), 0u) << "the other process knows nothing yet";
}

TEST_F(DbChangeFeedTest, AWriteThroughOneProcessRenewsWhatAnotherKeepsOnceTheFeedIsRead) {
  ASSERT_TRUE(one->InsertPrepared("INSERT INTO vt_config (config_key, config_value) VALUES ('site_name', 'Old')"));
  ChangeFeed feedOne(*one), feedTwo(*two);
  ASSERT_TRUE(feedOne.exchange());
  ASSERT_TRUE(feedTwo.exchange());

  KeptReads<std::string> kept(two->changes(), 4, groupBit(ChangeGroup::Settings));
  auto shown = [&] { return *kept.get("name", [&] { return std::optional<std::string>(setting(*two)); }); };
  ASSERT_EQ(shown(), "Old");

  ASSERT_TRUE(one->UpdatePrepared("UPDATE vt_config SET config_value = 'New' WHERE config_key = 'site_name'"));
  EXPECT_EQ(shown(), "Old") << "not published yet";
  ASSERT_TRUE(feedOne.exchange());
  const uint64_t ownBefore = one->changes().current();
  EXPECT_EQ(shown(), "Old") << "published, not read yet";
  ASSERT_TRUE(feedTwo.exchange());
  EXPECT_EQ(shown(), "New");

  // A process does not record its own publications again.
  ASSERT_TRUE(feedOne.exchange());
  EXPECT_EQ(one->changes().current(), ownBefore);
  // Nothing new: nothing recorded.
  const uint64_t twoBefore = two->changes().current();
  ASSERT_TRUE(feedTwo.exchange());
  EXPECT_EQ(two->changes().current(), twoBefore);
}

TEST_F(DbChangeFeedTest, RowsGoneBeforeTheyWereReadCountAsEverythingChanged) {
  ChangeFeed feedOne(*one), feedTwo(*two);
  ASSERT_TRUE(feedOne.exchange());
  ASSERT_TRUE(feedTwo.exchange());
  std::vector<int64_t> published;
  for (const char* key : {"a", "b"}) {
    ASSERT_TRUE(one->InsertPrepared("INSERT INTO vt_config (config_key, config_value) VALUES (?, '1')", {key}));
    ASSERT_TRUE(feedOne.exchange());
    published.push_back(toInt64(*one->GetOnePrepared("SELECT seq FROM vt_change_feed_head WHERE id = 1")));
  }
  ASSERT_TRUE(one->DeletePrepared("DELETE FROM vt_change_feed WHERE seq = ?", {published[0]}));
  const uint64_t before = two->changes().current();
  ASSERT_TRUE(feedTwo.exchange());
  ChangeLog::Since since = two->changes().since(before, groupBit(ChangeGroup::Dicts));
  EXPECT_TRUE(since.changed && since.allRows) << "a missed row may have held anything";
}

// The other process's lag runs from the commit, so the time a commit waits for its publication
// is in it; a process's own publications are not counted.
TEST_F(DbChangeFeedTest, TheLagOfAnotherProcessesChangeRunsFromItsCommit) {
  ChangeFeed feedOne(*one), feedTwo(*two);
  ASSERT_TRUE(feedOne.exchange());
  ASSERT_TRUE(feedTwo.exchange());
  const auto beforeCommit = std::chrono::system_clock::now();
  ASSERT_TRUE(one->InsertPrepared("INSERT INTO vt_config (config_key, config_value) VALUES ('a', '1')"));
  // The commit waits for its publication this long at least, from when the commit returned (its
  // time is taken then).
  const auto unpublished = std::chrono::milliseconds(80);
  std::this_thread::sleep_until(std::chrono::system_clock::now() + unpublished);
  ASSERT_TRUE(feedOne.exchange());
  ASSERT_TRUE(feedTwo.exchange());
  const auto recorded = std::chrono::system_clock::now();

  auto summaryOf = [](ChangeFeed& feed) {
    testing::internal::CaptureStderr();
    feed.reportLag();
    return testing::internal::GetCapturedStderr();
  };
  EXPECT_EQ(summaryOf(feedOne), "") << "its own publication is not read back";
  const std::string summary = summaryOf(feedTwo);
  std::smatch max;
  ASSERT_TRUE(std::regex_search(summary, max, std::regex(R"(1 changes of other processes .* max ([0-9.]+) s)")))
      << summary;
  const double maxSeconds = std::stod(max[1].str());
  EXPECT_GE(maxSeconds, 0.080);
  EXPECT_LE(maxSeconds, std::chrono::duration<double>(recorded - beforeCommit).count() + 0.001);
  EXPECT_EQ(summaryOf(feedTwo), "") << "reported once";
}

// Publications of two processes at once are numbered one after the other, each row under the
// number its own bump of the head gave it: a third process reads every row, none missed.
TEST_F(DbChangeFeedTest, PublicationsAtOnceAreNumberedWithoutGapsOrRepeats) {
  auto opened = OpenMySQL(dbConfig);
  ASSERT_TRUE(opened);
  std::shared_ptr<Database> three = *opened;
  ChangeFeed feedThree(*three);
  ASSERT_TRUE(feedThree.exchange());
  auto head = [&] { return toInt64(*one->GetOnePrepared("SELECT seq FROM vt_change_feed_head WHERE id = 1")); };
  const int64_t headBefore = head();
  const uint64_t threeBefore = three->changes().current();

  constexpr int kEach = 25;
  auto publishing = [&](std::shared_ptr<Database> db) {
    return std::async(std::launch::async, [this, db] {
      ChangeFeed feed(*db);
      for (int i = 0; i < kEach; ++i) {
        if (!db->UpdatePrepared("REPLACE INTO vt_config (config_key, config_value) VALUES (?, ?)",
                                {db->changes().origin(), std::to_string(i)}) ||
            !feed.exchange()) {
          return false;
        }
      }
      return true;
    });
  };
  auto a = publishing(one), b = publishing(two);
  ASSERT_TRUE(a.get());
  ASSERT_TRUE(b.get());

  auto rows = one->GetAllPrepared("SELECT seq FROM vt_change_feed WHERE seq > ? ORDER BY seq", {headBefore});
  ASSERT_TRUE(rows);
  std::vector<int64_t> numbers;
  for (const Row& row : *rows) numbers.push_back(toInt64(row.at("seq")));
  std::vector<int64_t> expected;
  for (int64_t n = headBefore + 1; n <= head(); ++n) expected.push_back(n);
  EXPECT_EQ(numbers, expected);
  EXPECT_EQ(numbers.size(), 2u * kEach + 2) << "a row for each round, and one as each feed starts";

  ASSERT_TRUE(feedThree.exchange());
  EXPECT_FALSE(three->changes().since(threeBefore, groupBit(ChangeGroup::Dicts)).changed)
      << "a gap or a repeat reads as rows missed, everything changed";
  EXPECT_TRUE(three->changes().since(threeBefore, groupBit(ChangeGroup::Settings)).changed);
  (void)three->Close();
}

// The feed threads as each process runs them: a commit is published and read by the other without
// anything asking, both ways, and a stopping feed reports the lag of what it read.
TEST_F(DbChangeFeedTest, RunningFeedsCarryEachProcessesCommitsToTheOther) {
  // What the set-up wrote is not this test's to carry.
  for (auto& handle : {one, two}) (void)handle->changes().takeUnpublished();
  std::jthread feedOne = runChangeFeed(one), feedTwo = runChangeFeed(two);
  auto recorded = [](Database& db, uint64_t after) {
    return test::eventually([&] { return db.changes().generation(groupBit(ChangeGroup::Settings)) > after; });
  };
  for (auto [writer, reader] : {std::pair{one, two}, std::pair{two, one}}) {
    const uint64_t before = reader->changes().generation(groupBit(ChangeGroup::Settings));
    ASSERT_TRUE(writer->UpdatePrepared("REPLACE INTO vt_config (config_key, config_value) VALUES ('a', ?)",
                                       {writer->changes().origin()}));
    EXPECT_TRUE(recorded(*reader, before)) << "the other process's write never reached it";
  }

  testing::internal::CaptureStderr();
  feedTwo.request_stop();
  feedTwo.join();
  const std::string log = testing::internal::GetCapturedStderr();
  EXPECT_NE(log.find("1 changes of other processes read"), std::string::npos) << log;
}

// The feed's position is taken before runChangeFeed returns, not in its thread's first round: a row
// another process publishes in between is read, not counted as published before the start.
TEST_F(DbChangeFeedTest, AFeedStartsWhereItIsStarted) {
  for (auto& handle : {one, two}) (void)handle->changes().takeUnpublished();
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  std::jthread feedTwo = runChangeFeed(two, [released] { released.wait(); });
  const uint64_t before = two->changes().generation(groupBit(ChangeGroup::Settings));
  ASSERT_TRUE(one->UpdatePrepared("REPLACE INTO vt_config (config_key, config_value) VALUES ('a', 'meanwhile')"));
  ChangeFeed feedOne(*one);
  ASSERT_TRUE(feedOne.exchange()) << "published while the other's feed thread is held back";
  release.set_value();
  EXPECT_TRUE(test::eventually([&] { return two->changes().generation(groupBit(ChangeGroup::Settings)) > before; }))
      << "the row published before the first round was never read";
}

// A publication the feed cannot make (the head row held by a client, as by a process stopped in
// the middle of one) keeps its changes for a later round, and the round still reads what the
// others published.
TEST_F(DbChangeFeedTest, AFailedPublicationStillReadsTheOthers) {
  ChangeFeed feedOne(*one), feedTwo(*two);
  ASSERT_TRUE(feedOne.exchange());
  ASSERT_TRUE(feedTwo.exchange());
  ASSERT_TRUE(one->InsertPrepared("INSERT INTO vt_config (config_key, config_value) VALUES ('a', 'one')"));
  ASSERT_TRUE(feedOne.exchange());
  ASSERT_TRUE(two->InsertPrepared("INSERT INTO vt_config (config_key, config_value) VALUES ('b', 'two')"));
  const uint64_t oneBefore = one->changes().generation(groupBit(ChangeGroup::Settings));
  const uint64_t twoBefore = two->changes().generation(groupBit(ChangeGroup::Settings));

  auto holderPool = one->pool()->alike({.maxOpen = 1, .maxIdle = 1});
  auto holder = holderPool->acquire();
  ASSERT_TRUE(holder);
  ASSERT_TRUE((*holder)->exec("START TRANSACTION", {}));
  ASSERT_TRUE((*holder)->query("SELECT seq FROM vt_change_feed_head WHERE id = 1 FOR UPDATE", {}));
  EXPECT_FALSE(feedTwo.exchange()) << "its publication waited for the held row";
  EXPECT_GT(two->changes().generation(groupBit(ChangeGroup::Settings)), twoBefore) << "the other's row was read";
  ASSERT_TRUE((*holder)->exec("ROLLBACK", {}));

  ASSERT_TRUE(feedTwo.exchange()) << "published once the row is free";
  ASSERT_TRUE(feedOne.exchange());
  EXPECT_GT(one->changes().generation(groupBit(ChangeGroup::Settings)), oneBefore) << "what waited was published";
}

// A writer's mark names a change of its process; another process's feed passes it once it has read
// the row that publication made, and tells by which of its own numbers it recorded it. A process
// started after the publication counts it as passed from the start.
TEST_F(DbChangeFeedTest, AnotherProcessPassesAWritersMarkOnceItReadTheChange) {
  ChangeFeed feedOne(*one), feedTwo(*two);
  ASSERT_TRUE(feedOne.exchange());
  ASSERT_TRUE(feedTwo.exchange());
  ASSERT_TRUE(one->InsertPrepared("INSERT INTO vt_config (config_key, config_value) VALUES ('a', '1')"));
  const uint64_t mark = one->changes().current();
  const std::string& origin = one->changes().origin();
  EXPECT_EQ(two->changes().passedMark(origin, mark), std::nullopt);
  ASSERT_TRUE(feedTwo.exchange());
  EXPECT_EQ(two->changes().passedMark(origin, mark), std::nullopt) << "not published yet";
  ASSERT_TRUE(feedOne.exchange());
  ASSERT_TRUE(feedTwo.exchange());
  const std::optional<uint64_t> passed = two->changes().passedMark(origin, mark);
  ASSERT_TRUE(passed);
  const uint64_t recorded = two->changes().generation(groupBit(ChangeGroup::Settings));
  EXPECT_GT(recorded, 0u);
  EXPECT_LE(recorded, *passed) << "the change is recorded by then";
  EXPECT_EQ(two->changes().passedMark(origin, mark + 1), std::nullopt) << "a later change of the writer";

  auto opened = OpenMySQL(dbConfig);
  ASSERT_TRUE(opened);
  ChangeFeed feedThree(**opened);
  ASSERT_TRUE(feedThree.exchange());
  EXPECT_TRUE((*opened)->changes().passedMark(origin, mark)) << "published before it started";
  (void)(*opened)->Close();
}

// The mark a writer's request through `db` is given, as its reply's cookie carries it.
std::string markOfAWriteThrough(std::shared_ptr<Database> db, const std::string& value) {
  http::Handler site = writerMarkMiddleware(
      [&](http::Request&, http::Response& res) {
        EXPECT_TRUE(db->UpdatePrepared("REPLACE INTO vt_config (config_key, config_value) VALUES ('a', ?)", {value}));
        res.write(200, "text/plain", "ok");
      },
      db);
  http::Request req;
  http::Response res;
  site(req, res);
  const std::vector<std::string> cookies = res.headers.values("Set-Cookie");
  if (cookies.size() != 1) return "";
  const std::string& cookie = cookies[0];
  const std::size_t from = cookie.find('=') + 1;
  return cookie.substr(from, cookie.find(';') - from);
}

std::shared_ptr<ChangeLog> changesOf(const std::shared_ptr<Database>& db) { return {db, &db->changes()}; }

http::Request requestCarrying(const std::string& mark) {
  http::Request req;
  req.remoteAddr = "198.51.100.7:50123";
  req.headers.set("Cookie", std::string(kWriterMarkCookie) + "=" + mark);
  return req;
}

// A mark no process of the site signed makes no request wait and leaves the feed's notes alone,
// whatever it names; nor does a signed one of a process the feed never listed. The writer's own
// mark, once the other process's feed read its change, still gives the number it was recorded by.
TEST_F(DbChangeFeedTest, ForgedMarksNeitherWaitNorChangeWhatTheFeedNoted) {
  test::ScopedSiteConfig config(test::siteConfig());
  ChangeFeed feedOne(*one), feedTwo(*two);
  ASSERT_TRUE(feedOne.exchange());
  ASSERT_TRUE(feedTwo.exchange());
  const std::string mark = markOfAWriteThrough(one, "1");
  const std::string& origin = one->changes().origin();
  const uint64_t seq = one->changes().current();
  ASSERT_EQ(mark.rfind(origin + "-" + std::to_string(seq) + "-", 0), 0u) << mark;
  const std::string mac = mark.substr(mark.rfind('-'));
  std::string flippedMac = mark;
  flippedMac.back() = flippedMac.back() == '0' ? '1' : '0';
  const std::string unknown = "0123456789abcdef";
  struct Case {
    const char* what;
    std::string mark;
    bool signedByTheSite;
  } cases[] = {
      {"an unknown process", unknown + "-5", false},
      {"an unknown process, signed", currentWriterMarkSeal()->sign(unknown, 5).value(), true},
      {"the writer's process, a huge number", origin + "-99999999999", false},
      {"the number altered", origin + "-" + std::to_string(seq + 1000) + mac, false},
      {"the MAC altered", flippedMac, false},
      {"another site's key",
       WriterMarkSeal::ofSecret("vantrel_another_sites_secret_0123456789abcdefghij").value().sign(origin, seq).value(),
       false},
      {"the unsigned form of before", origin + "-" + std::to_string(seq), false},
  };
  MarkHolds holds(changesOf(two), {.wait = std::chrono::hours(1)});
  test::HeldMarkProbe probe(holds, two->changes());
  for (const Case& c : cases) {
    test::HeldMarkProbe::Offered answer = probe.offer(requestCarrying(c.mark));
    EXPECT_FALSE(answer.held) << c.what;
    EXPECT_EQ(answer.seq.get(), c.signedByTheSite ? two->changes().current() : 0) << c.what;
  }

  ASSERT_TRUE(feedOne.exchange());
  ASSERT_TRUE(feedTwo.exchange());
  test::HeldMarkProbe::Offered real = probe.offer(requestCarrying(mark));
  EXPECT_FALSE(real.held) << "passed already";
  EXPECT_GE(real.seq.get(), two->changes().generation(groupBit(ChangeGroup::Settings))) << "the writer sees its change";
}

// A genuine mark of the other process waits until the feed read its change. One its process never
// publishes (stopped) waits once, to the bound, and not again; neither it nor a signed number the
// process never reached keeps the feed's later notes from counting: the writer's next mark still
// gives the number its change was recorded by.
TEST_F(DbChangeFeedTest, AGenuineMarkWaitsForTheFeedOnlyAndNeverOutlivesIt) {
  test::ScopedSiteConfig config(test::siteConfig());
  ChangeFeed feedOne(*one), feedTwo(*two);
  ASSERT_TRUE(feedOne.exchange());
  ASSERT_TRUE(feedTwo.exchange());
  const std::string& origin = one->changes().origin();
  MarkHolds holds(changesOf(two), {.wait = std::chrono::hours(1)});
  MarkHolds timingOut(changesOf(two), {.wait = std::chrono::milliseconds(1)});
  test::HeldMarkProbe probe(holds, two->changes()), timingOutProbe(timingOut, two->changes());

  const std::string first = markOfAWriteThrough(one, "1");
  test::HeldMarkProbe::Offered waiting = probe.offer(requestCarrying(first));
  EXPECT_TRUE(waiting.held) << "it waits";
  ASSERT_TRUE(feedOne.exchange());
  ASSERT_TRUE(feedTwo.exchange());
  EXPECT_GE(waiting.seq.get(), two->changes().generation(groupBit(ChangeGroup::Settings))) << "it sees the change";

  const std::string second = markOfAWriteThrough(one, "2");  // not published yet
  const uint64_t timedOutAt = two->changes().current();
  EXPECT_EQ(timingOutProbe.offer(requestCarrying(second)).seq.get(), timedOutAt);
  test::HeldMarkProbe::Offered again = probe.offer(requestCarrying(second));
  EXPECT_FALSE(again.held) << "a mark that timed out is not waited for again";
  EXPECT_EQ(again.seq.get(), timedOutAt);
  const std::string never = currentWriterMarkSeal()->sign(origin, 99999999999).value();
  EXPECT_EQ(timingOutProbe.offer(requestCarrying(never)).seq.get(), timedOutAt);

  ASSERT_TRUE(feedOne.exchange());
  ASSERT_TRUE(feedTwo.exchange());
  EXPECT_GT(two->changes().generation(groupBit(ChangeGroup::Settings)), timedOutAt);
  test::HeldMarkProbe::Offered late = probe.offer(requestCarrying(second));
  EXPECT_FALSE(late.held);
  EXPECT_GE(late.seq.get(), two->changes().generation(groupBit(ChangeGroup::Settings)))
      << "the writer sees its change now";

  const std::string third = markOfAWriteThrough(one, "3");
  ASSERT_TRUE(feedOne.exchange());
  ASSERT_TRUE(feedTwo.exchange());
  test::HeldMarkProbe::Offered next = probe.offer(requestCarrying(third));
  EXPECT_FALSE(next.held);
  EXPECT_GE(next.seq.get(), two->changes().generation(groupBit(ChangeGroup::Settings))) << "and its next change";
}

// The feed reads and publishes on a connection of its own: requests holding every connection of
// the site's pool do not stop it.
TEST_F(DbChangeFeedTest, TheFeedGoesOnWhileThePoolIsHeld) {
  ChangeFeed feedOne(*one), feedTwo(*two);
  ASSERT_TRUE(feedOne.exchange());
  ASSERT_TRUE(feedTwo.exchange());
  ASSERT_TRUE(one->InsertPrepared("INSERT INTO vt_config (config_key, config_value) VALUES ('b', '1')"));
  std::vector<mysql::Lease> held;
  for (int i = 0; i < installerPoolLimits().maxOpen; ++i) {
    auto lease = two->pool()->acquire();
    ASSERT_TRUE(lease);
    held.push_back(std::move(*lease));
  }
  ASSERT_TRUE(feedOne.exchange());
  const uint64_t before = two->changes().current();
  auto round = std::async(std::launch::async, [&] { return feedTwo.exchange(); });
  const bool done = round.wait_for(test::kWaitLimit) == std::future_status::ready;
  held.clear();  // a feed that waits for the pool goes on now
  ASSERT_TRUE(done) << "the round waited for the pool";
  EXPECT_TRUE(round.get());
  EXPECT_GT(two->changes().current(), before) << "the other's write was read";
}

}  // namespace
}  // namespace vt::core
