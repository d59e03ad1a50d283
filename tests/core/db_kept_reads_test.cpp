#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <future>
#include <latch>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "db/kept/kept_reads.h"
#include "platform/mysql/link_watch.h"
#include "support/eventually.h"
#include "support/gate.h"
#include "support/held_off_path.h"
#include "support/manual_clock.h"

namespace vt::core {

using namespace db;

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

ChangeSet change(ChangeGroup group, int64_t item = 0) {
  ChangeSet set;
  if (item > 0) {
    set.add(group, item);
  } else {
    set.add(group);
  }
  return set;
}

// A kept number read from a source the test changes, counting the reads.
struct Source {
  std::atomic<int> value{1};
  std::atomic<int> reads{0};
  std::optional<int> read() {
    ++reads;
    return value.load();
  }
};

TEST(KeptReadsTest, AValueIsReadAgainAfterAChangeOfAGroupItFollowsOnly) {
  ChangeLog log;
  KeptReads<int> kept(log, 8, groups(ChangeGroup::Items, ChangeGroup::Dicts));
  Source source;
  auto get = [&] { return kept.get("k", [&] { return source.read(); }); };
  EXPECT_EQ(get(), 1);
  source.value = 2;
  EXPECT_EQ(get(), 1) << "nothing recorded: kept";
  log.recordRemote(change(ChangeGroup::Settings));
  EXPECT_EQ(get(), 1) << "a group it does not follow";
  log.recordRemote(change(ChangeGroup::Dicts));
  EXPECT_EQ(get(), 2);
  EXPECT_EQ(get(), 2);
  EXPECT_EQ(source.reads, 2);
}

// The value of "item 5" is read again when item 5 changed, and brought up to date without a read
// when item 7 did (its patch multiplies it by ten).
TEST(KeptReadsTest, AChangeOfSomeItemsRenewsOnlyTheValuesTheyMatterTo) {
  struct Case {
    const char* name;
    ChangeSet changed;
    int expected;
  };
  std::vector<Case> cases;
  cases.push_back({"another item", change(ChangeGroup::Items, 9), 1});
  cases.push_back({"its own item", change(ChangeGroup::Items, 5), 2});
  cases.push_back({"an item it is patched for", change(ChangeGroup::Items, 7), 10});
  cases.push_back({"another item's figures", change(ChangeGroup::ItemCounters, 9), 1});
  cases.push_back({"every item", change(ChangeGroup::Items), 2});
  for (const Case& c : cases) {
    ChangeLog log;
    KeptReads<int> kept(log, 8, groups(ChangeGroup::Items, ChangeGroup::ItemCounters));
    Source source;
    int patches = 0;
    auto patch = [&](const int& value, const std::vector<int64_t>& items) -> Result<std::optional<int>> {
      ++patches;
      if (std::binary_search(items.begin(), items.end(), int64_t{5})) return std::nullopt;
      if (std::binary_search(items.begin(), items.end(), int64_t{7})) return value * 10;
      return value;
    };
    auto get = [&] {
      return kept.get(
          "item 5", [&] { return source.read(); }, patch);
    };
    ASSERT_EQ(get(), 1);
    source.value = 2;
    log.recordRemote(c.changed);
    EXPECT_EQ(get(), c.expected) << c.name;
    EXPECT_EQ(get(), c.expected) << c.name << ": the patched value is kept, the patch not asked again";
    EXPECT_LE(patches, 1) << c.name;
  }
}

// The time a change was recorded at (the test's clock is set from it).
Clock::time_point changedAt(const ChangeLog& log) { return log.since(0, kAllChangeGroups).firstAt; }

TEST(KeptReadsTest, WhileOneRequestRenewsAValueTheOthersGetThePreviousOne) {
  ChangeLog log;
  test::ManualClock clock;  // stopped: the change stays within the stand-in bound
  KeptReads<int> kept(log, 8, groupBit(ChangeGroup::Items), {.clock = clock.source()});
  std::atomic<int> value{1};
  ASSERT_EQ(kept.get("k", [&] { return std::optional<int>(value.load()); }), 1);

  value = 2;
  log.recordRemote(change(ChangeGroup::Items));
  std::latch renewing(1);
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  auto slowRead = [&] {
    renewing.count_down();
    released.wait();
    return std::optional<int>(value.load());
  };
  auto renewer = std::async(std::launch::async, [&] { return kept.get("k", slowRead); });
  renewing.wait();
  // Another request is not made to wait.
  EXPECT_EQ(kept.get("k", [] { return std::optional<int>(-1); }), 1);
  release.set_value();
  EXPECT_EQ(renewer.get(), 2) << "the renewing request sees the change";
  EXPECT_EQ(kept.get("k", [] { return std::optional<int>(-1); }), 2);
}

TEST(KeptReadsTest, ARequestThatMustSeeAChangeWaitsForAValueReadAfterIt) {
  ChangeLog log;
  KeptReads<int> kept(log, 8, groupBit(ChangeGroup::Items));
  std::atomic<int> value{1};
  ASSERT_EQ(kept.get("k", [&] { return std::optional<int>(value.load()); }), 1);

  std::latch renewing(1);
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  auto writer = std::async(std::launch::async, [&] {
    log.beginRequest(0);
    value = 2;
    log.recordCommitted(change(ChangeGroup::Items));  // this request's own write
    auto other = std::async(std::launch::async, [&] {
      return kept.get("k", [&] {
        renewing.count_down();
        released.wait();
        return std::optional<int>(value.load());
      });
    });
    renewing.wait();
    // Another request renews meanwhile: the writer is not served the previous value, it waits.
    std::thread opener([&] {
      EXPECT_TRUE(test::eventually([&] { return kept.waiting() == 1; }));
      release.set_value();
    });
    std::optional<int> seen = kept.get("k", [] { return std::optional<int>(-1); });
    opener.join();
    other.get();
    return seen;
  });
  EXPECT_EQ(writer.get(), 2);
}

// A renewal held back: the previous value stands in only within kStandInLimit of the change that
// outdated it; a reader past that waits for the renewed value.
TEST(KeptReadsTest, APreviousValueStandsInOnlyWithinTheBoundOfItsChange) {
  ChangeLog log;
  test::ManualClock clock;
  KeptReads<int> kept(log, 8, groupBit(ChangeGroup::Items), {.clock = clock.source()});
  std::atomic<int> value{1};
  auto read = [&] { return std::optional<int>(value.load()); };
  ASSERT_EQ(kept.get("k", read), 1);
  value = 2;
  log.recordRemote(change(ChangeGroup::Items));
  clock.set(changedAt(log));

  std::latch renewing(1);
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  auto renewer = std::async(std::launch::async, [&] {
    return kept.get("k", [&] {
      renewing.count_down();
      released.wait();
      return read();
    });
  });
  renewing.wait();
  clock.advance(kStandInLimit - 1ms);
  EXPECT_EQ(kept.get("k", read), 1) << "within the bound: the previous value";
  clock.advance(1ms);
  auto late = std::async(std::launch::async, [&] { return kept.get("k", [] { return std::optional<int>(-1); }); });
  EXPECT_TRUE(test::eventually([&] { return kept.waiting() == 1; })) << "past the bound it waits for the renewal";
  release.set_value();
  EXPECT_EQ(late.get(), 2);
  EXPECT_EQ(renewer.get(), 2);
}

TEST(KeptReadsTest, RequestsForAMissingValueWaitForOneRead) {
  ChangeLog log;
  KeptReads<int> kept(log, 8, groupBit(ChangeGroup::Items));
  std::atomic<int> reads{0};
  std::latch start(8);
  std::vector<std::future<std::optional<int>>> readers;
  for (int i = 0; i < 8; ++i) {
    readers.push_back(std::async(std::launch::async, [&] {
      start.arrive_and_wait();
      return kept.get("k", [&] {
        ++reads;
        // Held until every other request waits for it.
        EXPECT_TRUE(test::eventually([&] { return kept.waiting() == 7; }));
        return std::optional<int>(7);
      });
    }));
  }
  for (auto& r : readers) EXPECT_EQ(r.get(), 7);
  EXPECT_EQ(reads, 1);
}

// A renewal stuck in a read that does not return (a database that stopped answering) holds the
// readers of a bounded request only until their bound: each then fails as for an unreachable
// database, noted, so that its request is answered "unavailable" instead of waiting on.
TEST(KeptReadsTest, AReaderGivesUpOnAStuckRenewalAtItsRequestsBound) {
  struct Case {
    const char* name;
    bool saysWhy;  // the reader's failure carries the condition
    std::function<Result<int>(KeptReads<int>&)> read;
  };
  const Case cases[] = {
      {"a read that says why it failed", true,
       [](KeptReads<int>& kept) { return kept.getOrError("k", []() -> Result<int> { return 1; }); }},
      {"a read that fails with none", false,
       [](KeptReads<int>& kept) -> Result<int> {
         std::optional<int> got = kept.get("k", [] { return std::optional<int>(1); });
         if (!got) return fail("none");
         return *got;
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ChangeLog log;
    KeptReads<int> kept(log, 8, groupBit(ChangeGroup::Items));
    test::Gate hung;
    std::atomic<bool> reading{false};
    auto renewer = std::async(std::launch::async, [&] {
      return kept.get("k", [&] {
        reading = true;
        hung.wait();
        return std::optional<int>(7);
      });
    });
    ASSERT_TRUE(test::eventually([&] { return reading.load(); }));
    auto bounded = std::async(std::launch::async, [&] {
      mysql::DatabaseWaitBound bound(Clock::now() + 50ms);
      (void)mysql::takeDatabaseUnreachable();
      Result<int> got = c.read(kept);
      return std::pair{std::move(got), mysql::takeDatabaseUnreachable()};
    });
    const bool answered = bounded.wait_for(test::kWaitLimit) == std::future_status::ready;
    hung.open();
    auto [got, noted] = bounded.get();
    EXPECT_EQ(renewer.get(), 7);
    ASSERT_TRUE(answered) << "the reader waited for the stuck renewal past its bound";
    EXPECT_FALSE(got) << "the reader was served without the renewal";
    if (!got && c.saysWhy) {
      EXPECT_EQ(got.error().condition, DbCondition::Unreachable) << got.error().message;
    }
    EXPECT_TRUE(noted) << "its request would not be answered as an outage";
  }
}

TEST(KeptReadsTest, AgedValuesAreReadAgainAndFailedReadsAreNeverKept) {
  ChangeLog log;
  test::ManualClock clock;
  KeptReads<int> kept(log, 8, groupBit(ChangeGroup::Items), {.maxAge = 30ms, .clock = clock.source()});
  Source source;
  EXPECT_EQ(kept.get("k", [&] { return source.read(); }), 1);
  source.value = 2;
  clock.advance(29ms);
  EXPECT_EQ(kept.get("k", [&] { return source.read(); }), 1) << "not aged yet";
  clock.advance(1ms);
  EXPECT_EQ(kept.get("k", [&] { return source.read(); }), 2) << "written behind the log's back: read once aged";

  auto failing = [] { return Result<int>(std::unexpected(Error{"down"})); };
  EXPECT_EQ(kept.getOrError("other", failing).error().message, "down");
  int reads = 0;
  EXPECT_EQ(*kept.getOrError("other", [&] { return Result<int>(++reads); }), 1);
}

// Every value is aged at once (a maximum age of 0): what the reader gets, whether it read the
// whole value itself, and what the value is once the work handed off has run.
TEST(KeptReadsTest, AnAgedValueIsReadAgainOffTheReadersPathUnlessAChangeNeedsAWholeRead) {
  struct Case {
    const char* name;
    std::optional<ChangeSet> changed;
    int served;
    bool readOnPath;
  };
  std::vector<Case> cases;
  cases.push_back({"nothing changed", std::nullopt, 1, false});
  cases.push_back({"a row it is patched for", change(ChangeGroup::Items, 7), 10, false});
  cases.push_back({"a row the patch says to read again", change(ChangeGroup::Items, 5), 2, true});
  cases.push_back({"every row", change(ChangeGroup::Items), 2, true});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ChangeLog log;
    OffPath runner;
    test::HeldOffPath off(runner);
    KeptReads<int> kept(log, 8, groupBit(ChangeGroup::Items), {.maxAge = 0ms, .offPath = &runner});
    Source source;
    auto patch = [](const int& value, const std::vector<int64_t>& items) -> Result<std::optional<int>> {
      if (std::binary_search(items.begin(), items.end(), int64_t{5})) return std::nullopt;
      return value * 10;
    };
    auto get = [&] {
      return kept.get(
          "k", [&] { return source.read(); }, patch);
    };
    ASSERT_EQ(get(), 1);
    ASSERT_EQ(off.waiting(), 0u) << "a missing value is read on the path";
    source.value = 2;
    if (c.changed) log.recordRemote(*c.changed);

    EXPECT_EQ(get(), c.served);
    EXPECT_EQ(source.reads, c.readOnPath ? 2 : 1) << "reads on the reader's path";
    if (c.readOnPath) continue;
    EXPECT_EQ(get(), c.served) << "served again until the re-read lands";
    EXPECT_EQ(off.waiting(), 1u) << "one re-read per key at a time";
    off.runQueued();
    EXPECT_EQ(get(), 2) << "the re-read replaced it";
    EXPECT_EQ(source.reads, 2);
  }

  ChangeLog log;
  OffPath none;
  KeptReads<int> kept(log, 8, groupBit(ChangeGroup::Items), {.maxAge = 0ms, .offPath = &none});
  Source source;
  ASSERT_EQ(kept.get("k", [&] { return source.read(); }), 1);
  source.value = 2;
  EXPECT_EQ(kept.get("k", [&] { return source.read(); }), 2) << "nothing installed: read on the reader's path";
}

// A renewal reads from before a change (its stamp) and is held back while the kept value takes in
// that change; once it lands, the kept value is still the newer one: the next reader needs neither
// a patch nor a read.
TEST(KeptReadsTest, ARenewalThatBeganBeforeAChangeNeverReplacesAValueHoldingIt) {
  for (const bool offPath : {true, false}) {
    SCOPED_TRACE(offPath ? "a re-read off the path, then a patch" : "a read on the path, then a batch's keep");
    ChangeLog log;
    OffPath runner;
    test::HeldOffPath off(runner);
    KeptReads<int> kept(log, 8, groupBit(ChangeGroup::Items),
                        {.maxAge = offPath ? 0ms : std::chrono::milliseconds(1h), .offPath = &runner});
    std::atomic<int> value{1};
    std::promise<void> reading;
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    std::atomic<bool> hold{false};
    auto read = [&] {
      const int seen = value.load();
      if (hold.exchange(false)) {
        reading.set_value();
        released.wait();
      }
      return std::optional<int>(seen);
    };
    auto renewalReads = [&reading] {
      return reading.get_future().wait_for(test::kWaitLimit) == std::future_status::ready;
    };
    int patches = 0;
    auto patch = [&](const int& kept, const std::vector<int64_t>&) -> Result<std::optional<int>> {
      ++patches;
      return kept + 100;
    };
    ASSERT_EQ(kept.get("k", read, patch), 1);
    std::future<void> renewal;
    // However the case ends: a renewal left held would keep the test waiting for it forever.
    struct LetGo {
      std::promise<void>& release;
      bool done = false;
      void now() {
        if (!std::exchange(done, true)) release.set_value();
      }
      ~LetGo() { now(); }
    } letGo{release};
    if (offPath) {
      ASSERT_EQ(kept.get("k", read, patch), 1);
      ASSERT_EQ(off.waiting(), 1u);
      hold = true;
      renewal = std::async(std::launch::async, [&] { off.runQueued(); });
      ASSERT_TRUE(renewalReads());
      value = 2;
      log.recordRemote(change(ChangeGroup::Items, 7));
      EXPECT_EQ(kept.get("k", read, patch), 101) << "patched meanwhile";
    } else {
      log.recordRemote(change(ChangeGroup::Items));  // every row: read whole
      hold = true;
      renewal = std::async(std::launch::async, [&] { kept.get("k", read, patch); });
      ASSERT_TRUE(renewalReads());
      value = 2;
      log.recordRemote(change(ChangeGroup::Items, 7));
      kept.keep("k", 102, kept.stamp());
    }
    letGo.now();
    renewal.get();
    const int patchesBefore = patches;
    EXPECT_EQ(kept.get(
                  "k", [] { return std::optional<int>(-1); }, patch),
              offPath ? 101 : 102);
    EXPECT_EQ(patches, patchesBefore) << "the held renewal replaced the newer value with its older one";
  }
}

// An aged value's re-read held back while a change is patched into the value: the re-read lands
// behind the patched value, brought up to the change by the same patch, and is kept with its own
// read time: the value is no longer aged, so no second re-read starts. A change the patch cannot
// take is read whole by the reader meanwhile, and the re-read, older, is dropped.
TEST(KeptReadsTest, AReReadOvertakenByAPatchedChangeIsKeptWithThePatchApplied) {
  struct Case {
    const char* name;
    int64_t changedRow;
    int servedMeanwhile;
    int servedAfter;
    int reads;
  };
  const Case cases[] = {
      {"a row the patch takes", 7, 101, 102, 2},
      {"a row that needs a whole read", 5, 3, 3, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ChangeLog log;
    OffPath runner;
    test::HeldOffPath off(runner);
    test::ManualClock clock;
    KeptReads<int> kept(log, 8, groupBit(ChangeGroup::Items), {.offPath = &runner, .clock = clock.source()});
    Source source;
    std::atomic<bool> hold{false};
    std::promise<void> reading;
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    auto read = [&] {
      std::optional<int> seen = source.read();
      if (hold.exchange(false)) {
        reading.set_value();
        released.wait();
      }
      return seen;
    };
    int patches = 0;
    auto patch = [&](const int& value, const std::vector<int64_t>& rows) -> Result<std::optional<int>> {
      ++patches;
      if (std::binary_search(rows.begin(), rows.end(), int64_t{5})) return std::nullopt;
      return value + 100;
    };
    auto get = [&] { return kept.get("k", read, patch); };
    ASSERT_EQ(get(), 1);
    clock.advance(kKeptReadMaxAge);
    source.value = 2;
    ASSERT_EQ(get(), 1) << "aged: served while read again";
    ASSERT_EQ(off.waiting(), 1u);

    hold = true;
    auto reread = std::async(std::launch::async, [&] { off.runQueued(); });
    ASSERT_EQ(reading.get_future().wait_for(20s), std::future_status::ready);
    source.value = 3;
    log.recordRemote(change(ChangeGroup::Items, c.changedRow));
    EXPECT_EQ(get(), c.servedMeanwhile);
    release.set_value();
    reread.get();

    EXPECT_EQ(get(), c.servedAfter);
    EXPECT_EQ(off.waiting(), 0u) << "the re-read was thrown away: the value is still aged";
    EXPECT_EQ(source.reads, c.reads);
    EXPECT_EQ(patches, 2) << "the reader's patch, then the re-read's";
  }
}

// Values found for a batch (cards by ids): aged ones are served, and read again together in one
// read off the path, which forgets the keys it no longer finds.
TEST(KeptReadsTest, AgedValuesOfABatchAreServedAndReadAgainTogetherOffThePath) {
  ChangeLog log;
  OffPath runner;
  test::HeldOffPath off(runner);
  KeptReads<int> kept(log, 8, groupBit(ChangeGroup::Items), {.maxAge = 0ms, .offPath = &runner});
  // Key n is about item n: a change of it adds one.
  auto find = [&](const std::string& key, std::vector<std::string>* aged) {
    const int64_t item = std::stoll(key);
    return kept.find(
        key,
        [item](const int& value, const std::vector<int64_t>& items) -> Result<std::optional<int>> {
          return std::binary_search(items.begin(), items.end(), item) ? value + 1 : value;
        },
        aged);
  };
  for (const char* key : {"1", "2", "3"}) kept.keep(key, 1, kept.stamp());

  std::vector<std::string> aged;
  for (const char* key : {"1", "2", "3"}) EXPECT_EQ(find(key, &aged), 1) << key;
  EXPECT_EQ(aged, (std::vector<std::string>{"1", "2", "3"}));
  EXPECT_EQ(find("4", &aged), std::nullopt);
  EXPECT_EQ(find("1", nullptr), std::nullopt) << "a caller that reads aged values itself";

  int reads = 0;
  kept.rereadAgedOffPath(aged, [&]() -> std::optional<std::vector<std::pair<std::string, int>>> {
    ++reads;
    // Item 3 is gone; item 2 changes while the read runs, and is patched meanwhile.
    log.recordRemote(change(ChangeGroup::Items, 2));
    std::vector<std::string> patchedMeanwhile;
    EXPECT_EQ(find("2", &patchedMeanwhile), 2);
    return std::vector<std::pair<std::string, int>>{{"1", 10}, {"2", 20}};
  });
  kept.rereadAgedOffPath({"1"}, [] { return std::optional<std::vector<std::pair<std::string, int>>>(); });
  ASSERT_EQ(off.waiting(), 1u) << "a key already being read again is left to that read";
  off.runQueued();
  EXPECT_EQ(reads, 1);
  aged.clear();
  EXPECT_EQ(find("1", &aged), 10) << "the re-read replaced it";
  EXPECT_EQ(find("2", &aged), 2) << "a read from before a change never replaces the value holding it";
  EXPECT_EQ(find("3", &aged), std::nullopt) << "not found again: forgotten";

  kept.rereadAgedOffPath(aged, [] { return std::optional<std::vector<std::pair<std::string, int>>>(); });
  off.runQueued();
  EXPECT_EQ(find("1", &aged), 10) << "a failed read keeps what is kept";
  kept.rereadAgedOffPath({"1"}, [] { return std::optional<std::vector<std::pair<std::string, int>>>({{"1", 11}}); });
  off.runQueued();
  EXPECT_EQ(find("1", &aged), 11) << "the keys of a failed read are read again later";
}

TEST(KeptReadsTest, AFullSetDropsItsOlderHalf) {
  ChangeLog log;
  KeptReads<int> kept(log, 4, groupBit(ChangeGroup::Items));
  for (int i = 0; i < 4; ++i) kept.get(std::to_string(i), [i] { return std::optional<int>(i); });
  EXPECT_EQ(kept.size(), 4u);
  kept.get("new", [] { return std::optional<int>(9); });
  EXPECT_LE(kept.size(), 3u);
  int reads = 0;
  kept.get("3", [&] { return std::optional<int>(++reads); });
  EXPECT_EQ(reads, 0) << "the newest stay";
}

}  // namespace
}  // namespace vt::core
