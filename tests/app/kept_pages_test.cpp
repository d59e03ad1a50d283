// The store of whole replies behind the anonymous page cache, on a change log of its own: when a
// kept reply is served, renewed or shown while another request renews it, and its bounds.
#include "app/page_cache/kept_pages.h"

#include <gtest/gtest.h>
#include <malloc.h>

#include <chrono>
#include <future>
#include <memory>
#include <optional>
#include <string>

#include "db/changes/change_set.h"
#include "support/eventually.h"
#include "support/manual_clock.h"

// Defined only when a sanitizer runtime is linked in.
extern "C" std::size_t __sanitizer_get_current_allocated_bytes() __attribute__((weak));

namespace vt::app {

namespace {

using namespace std::chrono_literals;
using Use = KeptPages::Use;
constexpr db::ChangeGroups kFollows = db::groups(db::ChangeGroup::Items, db::ChangeGroup::Settings);

KeptPage pageOf(std::size_t bodyBytes, uint64_t seq) {
  return KeptPage{
      .body = std::make_shared<const std::string>(bodyBytes, 'x'), .seq = seq, .builtAt = KeptPages::Clock::now()};
}

void record(db::ChangeLog& changes, db::ChangeGroup group) {
  db::ChangeSet set;
  set.add(group);
  changes.recordRemote(set);
}

// When the first change was recorded (the test's clock is set from it).
KeptPages::Clock::time_point changedAt(const db::ChangeLog& changes) {
  return changes.firstChangeAfter(0, db::kAllChangeGroups).value();
}

TEST(KeptPages, ServedUntilAFollowedGroupChangesThenRenewedByOneRequest) {
  db::ChangeLog changes;
  KeptPages kept(changes);
  ASSERT_EQ(kept.look("k", kFollows, 0).use, Use::Renew);
  EXPECT_EQ(kept.look("k", kFollows, 0).use, Use::Build) << "its first build is still running";
  kept.finish("k", pageOf(10, kept.stamp()));
  EXPECT_EQ(kept.look("k", kFollows, 0).use, Use::Serve);

  record(changes, db::ChangeGroup::Comments);  // not followed
  EXPECT_EQ(kept.look("k", kFollows, 0).use, Use::Serve);

  record(changes, db::ChangeGroup::Items);
  const uint64_t written = changes.current();
  EXPECT_EQ(kept.peek("k", kFollows, 0).use, Use::Ahead) << "outdated, and nobody renews it yet";
  ASSERT_EQ(kept.look("k", kFollows, 0).use, Use::Renew);
  // Meanwhile: the previous reply for a request that need not see the write, a build of its own
  // for the writer's next request.
  KeptPages::Look other = kept.look("k", kFollows, 0);
  EXPECT_EQ(other.use, Use::Previous);
  ASSERT_TRUE(other.page);
  EXPECT_EQ(kept.peek("k", kFollows, 0).use, Use::Previous);
  EXPECT_EQ(kept.look("k", kFollows, written).use, Use::Build);
  EXPECT_EQ(kept.peek("k", kFollows, written).use, Use::Build);

  kept.finish("k", pageOf(10, written));
  EXPECT_EQ(kept.look("k", kFollows, written).use, Use::Serve);
  // A reply that may no longer be kept (a 404 now) drops the key.
  record(changes, db::ChangeGroup::Settings);
  ASSERT_EQ(kept.look("k", kFollows, 0).use, Use::Renew);
  kept.finish("k", std::nullopt);
  EXPECT_EQ(kept.size(), 0u);
}

// One request at a time is sent ahead of the queue to renew an outdated reply; the others are
// shown the previous one meanwhile. A request sent ahead that never began is replaced.
TEST(KeptPages, OneRequestAtATimeIsSentAheadToRenew) {
  db::ChangeLog changes;
  test::ManualClock clock;
  KeptPages kept(changes, {.standIn = std::chrono::seconds(10), .clock = clock.source()});
  ASSERT_EQ(kept.look("k", kFollows, 0).use, Use::Renew);
  kept.finish("k", pageOf(10, kept.stamp()));
  record(changes, db::ChangeGroup::Items);
  EXPECT_EQ(kept.peek("k", kFollows, 0).use, Use::Ahead);
  EXPECT_EQ(kept.peek("k", kFollows, 0).use, Use::Previous) << "one is on its way";
  clock.advance(1s);  // past the time a request sent ahead has to begin
  EXPECT_EQ(kept.peek("k", kFollows, 0).use, Use::Ahead) << "the one sent never began";
  ASSERT_EQ(kept.look("k", kFollows, 0).use, Use::Renew);
  clock.advance(1s);
  EXPECT_EQ(kept.peek("k", kFollows, 0).use, Use::Previous) << "a renewal runs";
}

// A renewal held back: the previous reply stands in only within the bound after the change that
// outdated it (counted from the change, not from the first request that saw it); past it readers
// wait for the renewal and are served what it keeps, or build the page themselves when it does
// not come in time.
TEST(KeptPages, AnOutdatedReplyStandsInOnlyWithinTheBound) {
  for (const bool seenLate : {false, true}) {
    SCOPED_TRACE(seenLate ? "first request after the bound" : "first request at once");
    db::ChangeLog changes;
    test::ManualClock clock;
    const KeptPagesLimits limits{.standIn = 100ms, .renewalWait = 300ms, .clock = clock.source()};
    KeptPages kept(changes, limits);
    ASSERT_EQ(kept.look("k", kFollows, 0).use, Use::Renew);
    kept.finish("k", pageOf(10, kept.stamp()));
    record(changes, db::ChangeGroup::Items);
    const auto changed = changedAt(changes);
    clock.set(seenLate ? changed + limits.standIn : changed);
    ASSERT_EQ(kept.look("k", kFollows, 0).use, Use::Renew) << "held back: never finished";
    if (!seenLate) {
      clock.set(changed + limits.standIn - 1ms);
      EXPECT_EQ(kept.look("k", kFollows, 0).use, Use::Previous);
      EXPECT_EQ(kept.peek("k", kFollows, 0).use, Use::Previous);
      clock.set(changed + limits.standIn);
    }
    EXPECT_EQ(kept.peek("k", kFollows, 0).use, Use::Build);
    // The renewal never comes: the reader waits for it as long as it is told to, then builds.
    const auto start = KeptPages::Clock::now();
    EXPECT_EQ(kept.look("k", kFollows, 0).use, Use::Build);
    EXPECT_GE(KeptPages::Clock::now() - start, limits.renewalWait) << "it waited for the renewal first";
  }

  db::ChangeLog changes;
  test::ManualClock clock;
  KeptPages kept(changes, {.standIn = 100ms, .renewalWait = std::chrono::hours(1), .clock = clock.source()});
  ASSERT_EQ(kept.look("k", kFollows, 0).use, Use::Renew);
  kept.finish("k", pageOf(10, kept.stamp()));
  record(changes, db::ChangeGroup::Items);
  ASSERT_EQ(kept.look("k", kFollows, 0).use, Use::Renew);
  clock.set(changedAt(changes) + 100ms);
  auto waiting = std::async(std::launch::async, [&] { return kept.look("k", kFollows, 0); });
  ASSERT_TRUE(test::eventually([&] { return kept.waiting() == 1; })) << "past the bound it waits for the renewal";
  kept.finish("k", pageOf(20, changes.current()));
  KeptPages::Look waited = waiting.get();
  EXPECT_EQ(waited.use, Use::Serve);
  ASSERT_TRUE(waited.page);
  EXPECT_EQ(waited.page->body->size(), 20u) << "the renewed reply";
}

// Two renewals of one key overlap once the first one's entry was pushed out (one entry a shard):
// the later one, built after a change, is kept first; the earlier one, built before it, lands
// after and must not replace it.
TEST(KeptPages, ARenewalBuiltBeforeAChangeNeverReplacesAReplyHoldingIt) {
  db::ChangeLog changes;
  KeptPages kept(changes, {.maxEntries = 16, .standIn = std::chrono::hours(1)});
  ASSERT_EQ(kept.look("k", kFollows, 0).use, Use::Renew);
  kept.finish("k", pageOf(10, kept.stamp()));
  record(changes, db::ChangeGroup::Items);
  ASSERT_EQ(kept.look("k", kFollows, 0).use, Use::Renew);
  const uint64_t early = kept.stamp();
  // Other keys until one shares the shard of "k" and pushes its entry out.
  for (int i = 0; kept.peek("k", kFollows, 0).use == Use::Previous; ++i) {
    ASSERT_LT(i, 1000);
    const std::string other = "other-" + std::to_string(i);
    ASSERT_EQ(kept.look(other, kFollows, 0).use, Use::Renew);
    kept.finish(other, pageOf(10, kept.stamp()));
  }
  record(changes, db::ChangeGroup::Items);
  ASSERT_EQ(kept.look("k", kFollows, 0).use, Use::Renew) << "pushed out: renewed afresh";
  kept.finish("k", pageOf(20, kept.stamp()));
  kept.finish("k", pageOf(30, early));
  KeptPages::Look served = kept.look("k", kFollows, 0);
  ASSERT_EQ(served.use, Use::Serve) << "the reply built before the change replaced the newer one";
  EXPECT_EQ(served.page->body->size(), 20u);
}

TEST(KeptPages, AgedRepliesAreRenewed) {
  db::ChangeLog changes;
  KeptPages kept(changes, {.maxAge = std::chrono::milliseconds(0)});
  ASSERT_EQ(kept.look("k", kFollows, 0).use, Use::Renew);
  kept.finish("k", pageOf(10, kept.stamp()));
  EXPECT_EQ(kept.look("k", kFollows, 0).use, Use::Renew);
}

TEST(KeptPages, BoundedInEntriesAndBytesLeastRecentlyServedFirst) {
  struct Case {
    const char* name;
    KeptPagesLimits limits;
    std::size_t bodyBytes;
    std::size_t keys;
  } cases[] = {
      // 16 shards: 2 entries each; 4 KiB each, a few entries of 300 bytes with their keys and
      // bookkeeping.
      {"entries", {.maxEntries = 32, .maxBytes = 1u << 20}, 10, 400},
      {"bytes", {.maxEntries = 4096, .maxBytes = 64u << 10}, 300, 400},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    db::ChangeLog changes;
    KeptPages kept(changes, c.limits);
    for (std::size_t i = 0; i < c.keys; ++i) {
      const std::string key = "page-" + std::to_string(i);
      ASSERT_EQ(kept.look(key, kFollows, 0).use, Use::Renew);
      kept.finish(key, pageOf(c.bodyBytes, 0));
      // The first key stays the most recently served: it is never the one dropped.
      EXPECT_EQ(kept.look("page-0", kFollows, 0).use, Use::Serve) << i;
    }
    EXPECT_LE(kept.size(), c.limits.maxEntries);
    EXPECT_LE(kept.bytes(), c.limits.maxBytes);
    EXPECT_GE(kept.size(), 16u) << "every shard still keeps something";
  }
  // A reply larger than a shard's share is not kept at all.
  db::ChangeLog changes;
  KeptPages kept(changes, {.maxEntries = 64, .maxBytes = 16u << 10});
  ASSERT_EQ(kept.look("big", kFollows, 0).use, Use::Renew);
  kept.finish("big", pageOf(2u << 10, 0));
  EXPECT_EQ(kept.size(), 0u);
}

// What the kept replies hold in the heap stays within the byte bound when the keys are large (a
// client may make them so: a long host or keyword), each kept once and counted with its entry.
TEST(KeptPages, TheHeapItHoldsStaysWithinItsBoundUnderLargeKeys) {
  // The sanitizers' allocator does not report to mallinfo2 but answers for itself.
  auto inUse = []() -> std::size_t {
    if (__sanitizer_get_current_allocated_bytes) return __sanitizer_get_current_allocated_bytes();
    const struct mallinfo2 info = mallinfo2();
    return info.uordblks + info.hblkhd;
  };
  {
    const std::size_t before = inUse();
    std::string probe(1u << 20, 'p');
    if (inUse() < before + (1u << 20)) GTEST_SKIP() << "this build's allocator does not report to mallinfo2";
  }
  const KeptPagesLimits limits{.maxEntries = 4096, .maxBytes = 4u << 20};
  db::ChangeLog changes;
  const std::size_t before = inUse();
  KeptPages kept(changes, limits);
  for (int i = 0; i < 1000; ++i) {
    const std::string key = std::to_string(i) + std::string(30u << 10, 'k');
    ASSERT_EQ(kept.look(key, kFollows, 0).use, Use::Renew);
    kept.finish(key, pageOf(1u << 10, 0));
  }
  const std::size_t held = inUse() - before;
  EXPECT_LE(kept.bytes(), limits.maxBytes);
  EXPECT_GE(kept.bytes(), limits.maxBytes * 3 / 4) << "full";
  EXPECT_LE(held, limits.maxBytes * 11 / 10) << "counted " << kept.bytes() << " bytes, " << kept.size() << " entries";
}

}  // namespace

}  // namespace vt::app
