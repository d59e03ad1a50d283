/*
 * Covers the tag registry and the relations that tie tags to items and articles, including the
 * legacy item rows that hold a tag by key. Tests create tags through the tag() helper and use the
 * returned ids for relations, merging and deletion. The four tag tables are emptied before each
 * test, so whole-table counts and list sizes are exact.
 */
#include <gtest/gtest.h>

#include "stores/store_fixture.h"
#include "stores/tags/tag_lists.h"
#include "stores/tags/tag_registry.h"
#include "stores/tags/tag_relations.h"

namespace vt::stores {
namespace {

class TagStore : public test::StoreTest {
 protected:
  void SetUp() override {
    StoreTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    emptyTables({"vt_item_tag_rel", "vt_article_tag_rel", "vt_item_tags", "vt_tags"});
  }
  // Derives the name from the key, so "go" is stored under the name "go name". On failure it
  // records a test failure and returns 0 and does not stop the caller.
  int64_t tag(const std::string& key, TagStatus status = TagStatus::Active) {
    auto id = insertTag(*db, {key + " name", key, status, 0}, 1);
    EXPECT_TRUE(id) << key;
    return id.value_or(0);
  }
};

TEST_F(TagStore, PendingRegistrationTakesAnExistingKey) {
  const int64_t go = tag("go", TagStatus::Disabled);
  auto again = registerPendingTag(*db, "Go", "go", 5);
  ASSERT_TRUE(again);
  EXPECT_EQ(*again, go) << "a key registered meanwhile is taken, not a unique-key failure";
  auto fresh = registerPendingTag(*db, "Rust", "rust", 5);
  ASSERT_TRUE(fresh);
  auto found = findTagByKey(*db, "rust");
  ASSERT_TRUE(found && *found);
  EXPECT_EQ((*found)->id, *fresh);
  EXPECT_EQ((*found)->status, TagStatus::Pending);
  // Taking the existing key leaves its status alone: a disabled tag does not turn pending through
  // a new registration.
  found = findTagByKey(*db, "go");
  ASSERT_TRUE(found && *found);
  EXPECT_EQ((*found)->status, TagStatus::Disabled);

  // The except id names a tag that may hold the key itself. "go" is taken for 0 and for the "rust"
  // tag's id, but free when the id is that of "go".
  struct Case {
    std::string key;
    int64_t except;
    bool taken;
  } cases[] = {{"go", 0, true}, {"go", go, false}, {"go", *fresh, true}, {"zig", 0, false}};
  for (const Case& c : cases) {
    auto taken = tagKeyTaken(*db, c.key, c.except);
    ASSERT_TRUE(taken);
    EXPECT_EQ(*taken, c.taken) << c.key << " " << c.except;
  }
}

TEST_F(TagStore, MergeKeepsOneRelationPerOwner) {
  const int64_t from = tag("golang"), to = tag("go");
  // Item 1 carries both tags and item 2 just the one to be merged away. Moving item 1's relation
  // as it stands would leave it with "go" twice, so the merge has to drop one.
  for (auto [item, tagID] : {std::pair{1, from}, std::pair{1, to}, std::pair{2, from}}) {
    ASSERT_TRUE(insertTagRelation(*db, TagOwner::Item, item, tagID, "x"));
  }
  ASSERT_TRUE(insertTagRelation(*db, TagOwner::Article, 7, from, ""));
  ASSERT_TRUE(insertLegacyItemTag(*db, 1, "golang", "golang"));
  ASSERT_TRUE(insertLegacyItemTag(*db, 1, "go", "go"));
  ASSERT_TRUE(insertLegacyItemTag(*db, 2, "golang", "golang"));
  // Repeating the same legacy row succeeds and adds nothing, as the count below shows.
  ASSERT_TRUE(insertLegacyItemTag(*db, 2, "golang", "golang"));
  EXPECT_EQ(count("SELECT COUNT(*) FROM vt_item_tags WHERE item_id = 2"), 1) << "one legacy row per item and key";

  ASSERT_TRUE(mergeTagInto(*db, from, to, "Go"));
  // Legacy rows are moved by key and not by tag id, in a call of their own. Item 1 holds both keys
  // here too and must end with one row.
  ASSERT_TRUE(moveLegacyItemTags(*db, "golang", "go", "Go"));

  const int64_t owners[] = {1, 2};
  auto items = listTagRelationsOf(*db, TagOwner::Item, owners);
  ASSERT_TRUE(items);
  // Three item relations went in, and two remain: one for item 1 and one for item 2.
  ASSERT_EQ(items->size(), 2u);
  EXPECT_EQ((*items)[0].owner, 1);
  EXPECT_EQ((*items)[1].owner, 2);
  EXPECT_EQ((*items)[1].tag, "Go") << "merged relations carry the target's name";
  auto articles = listTagRelations(*db, TagOwner::Article, 7);
  ASSERT_TRUE(articles);
  ASSERT_EQ(articles->size(), 1u);
  EXPECT_EQ((*articles)[0].key, "go");
  auto legacy = listLegacyItemTagsOf(*db, owners);
  ASSERT_TRUE(legacy);
  ASSERT_EQ(legacy->size(), 2u);
  for (const TagLabel& t : *legacy) EXPECT_EQ(t.key, "go");
  // The merge also removes the source tag, so its key is no longer found.
  auto gone = findTagByKey(*db, "golang");
  ASSERT_TRUE(gone);
  EXPECT_FALSE(*gone);

  ASSERT_TRUE(deleteTagWithRelations(*db, to, "go"));
  // Adds up the rows of the four tables, so a leftover in one of them makes the sum differ from 0.
  EXPECT_EQ(count("SELECT (SELECT COUNT(*) FROM vt_item_tag_rel) + (SELECT COUNT(*) FROM vt_article_tag_rel) + "
                  "(SELECT COUNT(*) FROM vt_item_tags) + (SELECT COUNT(*) FROM vt_tags)"),
            0);
}

TEST_F(TagStore, AdminListFiltersAndOrders) {
  // Created as active, pending, disabled, so the expected order differs from the order of
  // insertion and cannot come about by id alone.
  const int64_t a = tag("alpha"), b = tag("beta", TagStatus::Pending), c = tag("gamma", TagStatus::Disabled);
  auto all = listTagsForAdmin(*db, "", std::nullopt, 10);
  ASSERT_TRUE(all);
  ASSERT_EQ(all->size(), 3u);
  EXPECT_EQ((*all)[0].id, b) << "pending first, then enabled, then disabled";
  EXPECT_EQ((*all)[1].id, a);
  EXPECT_EQ((*all)[2].id, c);
  auto pending = listTagsForAdmin(*db, "", TagStatus::Pending, 10);
  ASSERT_TRUE(pending);
  ASSERT_EQ(pending->size(), 1u);
  // The caller supplies the LIKE pattern, wildcards included; "%amm%" matches "gamma" and neither
  // of the others.
  auto searched = listTagsForAdmin(*db, "%amm%", std::nullopt, 10);
  ASSERT_TRUE(searched);
  ASSERT_EQ(searched->size(), 1u);
  EXPECT_EQ((*searched)[0].key, "gamma");
  auto limited = listTagsForAdmin(*db, "", std::nullopt, 2);
  ASSERT_TRUE(limited);
  EXPECT_EQ(limited->size(), 2u);
}

}  // namespace
}  // namespace vt::stores
