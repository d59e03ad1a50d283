// The store of whole replies behind the anonymous page cache, on a change log of its own: when a
// kept reply is served, renewed or shown while another request renews it, and its bounds.
#include "app/page_cache/kept_pages.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>

#include "db/changes/change_set.h"

namespace vt::app {

namespace {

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
  EXPECT_EQ(kept.peek("k", kFollows, 0), nullptr) << "outdated, and nobody renews it yet";
  ASSERT_EQ(kept.look("k", kFollows, 0).use, Use::Renew);
  // Meanwhile: the previous reply for a request that need not see the write, a build of its own
  // for the writer's next request.
  KeptPages::Look other = kept.look("k", kFollows, 0);
  EXPECT_EQ(other.use, Use::Previous);
  ASSERT_TRUE(other.page);
  EXPECT_NE(kept.peek("k", kFollows, 0), nullptr);
  EXPECT_EQ(kept.look("k", kFollows, written).use, Use::Build);
  EXPECT_EQ(kept.peek("k", kFollows, written), nullptr);

  kept.finish("k", pageOf(10, written));
  EXPECT_EQ(kept.look("k", kFollows, written).use, Use::Serve);
  // A reply that may no longer be kept (a 404 now) drops the key.
  record(changes, db::ChangeGroup::Settings);
  ASSERT_EQ(kept.look("k", kFollows, 0).use, Use::Renew);
  kept.finish("k", std::nullopt);
  EXPECT_EQ(kept.size(), 0u);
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
      // 16 shards: 2 entries each; 1 KiB each.
      {"entries", {.maxEntries = 32, .maxBytes = 1u << 20}, 10, 400},
      {"bytes", {.maxEntries = 4096, .maxBytes = 16u << 10}, 300, 400},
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

}  // namespace

}  // namespace vt::app
