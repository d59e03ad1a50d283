/*
 * Runs the tag relation functions against a real database with the install schema. Typed text is
 * parsed into names and keys, keys are resolved to rows in vt_tags, and the relation rows of an
 * item or article are replaced inside a transaction. Loading then shows which spelling and order
 * come back. The tag tables are emptied before each test, so counts and ids refer to that test's
 * rows alone.
 */
#include <gtest/gtest.h>

#include <ctime>

#include "db/convert.h"
#include "db/database.h"
#include "db/transaction.h"
#include "services/tags/tag_parse.h"
#include "services/tags/tag_relations.h"
#include "support/schema_loader.h"

namespace vt::services {

using namespace db;

namespace {

using TagPairs = std::vector<std::pair<std::string, std::string>>;  // Tag, Key

// Keeps the order of the rows, so comparisons with the result also check sorting.
TagPairs pairsOf(const List& rows) {
  TagPairs out;
  for (const Value& row : rows) out.emplace_back(row["Tag"].asString(), row["Key"].asString());
  return out;
}

// A fixed time lets a test tell a stored creation time from one taken from the clock.
constexpr int64_t kCreatedAt = 1700000000;

// The install schema on a published shared handle, as the running site has it, without tags.
class TagRelationsTest : public test::InstallSchemaTest {
 protected:
  void SetUp() override {
    InstallSchemaTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    auto handle = InitDB(*suiteConfig_);
    ASSERT_TRUE(handle) << handle.error().message;
    db = *handle;
    for (const char* table : {"vt_tags", "vt_item_tag_rel", "vt_article_tag_rel", "vt_item_tags"}) {
      ASSERT_TRUE(db->DeletePrepared(std::string("DELETE FROM ") + table));
    }
  }
  // Closes the shared handle that InitDB published, so the next test can open its own. The result
  // is ignored because SetUp may have stopped before opening one.
  void TearDown() override { (void)CloseDB(); }

  // Follows the path of a save: a parse error returns before any transaction starts, and an error
  // from the replacement becomes the transaction's result.
  Status replaceItemTags(int64_t itemId, std::string_view typed) {
    auto parsed = ParseItemTagsFromComma(typed);
    if (!parsed) return std::unexpected(parsed.error());
    return withTransaction(*db, [&](Transaction& tx) {
      return ReplaceItemTagRelsTx(tx, *db, itemId, parsed->names, parsed->keys, kCreatedAt);
    });
  }

  // Reads one integer, which may be a count or an id. A failed query gives -1, which cannot pass
  // for a real count.
  int64_t count(std::string_view sql, const SqlArgs& args = {}) {
    auto v = db->GetOnePrepared(sql, args);
    EXPECT_TRUE(v) << v.error().message;
    return v ? toInt64(*v) : -1;
  }

  // Writes the registry row directly, so a test can choose the status: 1 and 2 can be attached, 0
  // makes a save fail.
  void addTag(std::string_view name, std::string_view key, int status) {
    ASSERT_TRUE(db->InsertPrepared("INSERT INTO vt_tags (name, tag_key, status, created_at) VALUES (?,?,?,1)",
                                   {name, key, status}));
  }

  std::shared_ptr<Database> db;
};

TEST_F(TagRelationsTest, NewTagsAreRegisteredAsPendingAndAttachedAtOnce) {
  ASSERT_TRUE(replaceItemTags(5, "Web  Dev, Rust"));
  // Loading sorts, so Rust comes first although it was typed second. The registry query below goes
  // by id and shows the typed order.
  EXPECT_EQ(pairsOf(LoadItemTags(*db, 5)), (TagPairs{{"Rust", "rust"}, {"Web Dev", "web dev"}}));
  auto rows = db->GetAllPrepared("SELECT name, tag_key, status, sort_order, created_at FROM vt_tags ORDER BY id");
  ASSERT_TRUE(rows);
  ASSERT_EQ(rows->size(), 2u);
  EXPECT_EQ(toString((*rows)[0]["name"]), "Web Dev");
  EXPECT_EQ(toString((*rows)[0]["tag_key"]), "web dev");
  for (const Row& row : *rows) {
    EXPECT_EQ(toInt64(row.at("status")), 2);
    EXPECT_EQ(toInt64(row.at("sort_order")), 0);
    EXPECT_EQ(toInt64(row.at("created_at")), kCreatedAt);
  }
}

TEST_F(TagRelationsTest, KnownTagsAreReusedWithTheAuthorsSpelling) {
  addTag("Rust", "rust", 1);
  addTag("Pending", "pending", 2);
  ASSERT_TRUE(replaceItemTags(5, "RUST, pending"));
  EXPECT_EQ(count("SELECT COUNT(*) FROM vt_tags"), 2);
  // The order ignores case: by byte values "RUST" would come before "pending".
  EXPECT_EQ(pairsOf(LoadItemTags(*db, 5)), (TagPairs{{"pending", "pending"}, {"RUST", "rust"}}));

  // A relation without its own spelling shows the registry name.
  ASSERT_TRUE(db->UpdatePrepared("UPDATE vt_item_tag_rel SET tag = NULL WHERE item_id = 5"));
  EXPECT_EQ(pairsOf(LoadItemTags(*db, 5)), (TagPairs{{"Pending", "pending"}, {"Rust", "rust"}}));
}

TEST_F(TagRelationsTest, DisabledTagRefusesTheSaveButKeepsNewPendingTags) {
  addTag("Spam", "spam", 0);
  // Gives the item a relation beforehand, so the refused save has something that must survive.
  ASSERT_TRUE(replaceItemTags(5, "old"));

  Status st = replaceItemTags(5, "fresh, SPAM");
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error().message, "tag_disabled:spam");
  EXPECT_EQ(st.error().kind, ErrorKind::InvalidInput) << "a refusal, not a failure";
  // The relations are rolled back; the registry insert ran outside the transaction.
  EXPECT_EQ(pairsOf(LoadItemTags(*db, 5)), (TagPairs{{"old", "old"}}));
  EXPECT_EQ(count("SELECT COUNT(*) FROM vt_tags WHERE tag_key = 'fresh' AND status = 2"), 1);
}

TEST_F(TagRelationsTest, ReplacingReplacesAndAnEmptyListClears) {
  ASSERT_TRUE(replaceItemTags(5, "a, b, c"));
  ASSERT_TRUE(replaceItemTags(6, "a"));
  // Remembers the row id, to tell an updated row from one deleted and inserted again.
  const int64_t kept = count("SELECT id FROM vt_item_tag_rel WHERE item_id = 5 AND tag = 'c'");
  ASSERT_TRUE(replaceItemTags(5, "C, d"));
  EXPECT_EQ(pairsOf(LoadItemTags(*db, 5)), (TagPairs{{"C", "c"}, {"d", "d"}})) << "the new spelling shows";
  EXPECT_EQ(count("SELECT id FROM vt_item_tag_rel WHERE item_id = 5 AND tag = 'C'"), kept)
      << "a tag still named keeps its row";
  ASSERT_TRUE(replaceItemTags(5, ""));
  EXPECT_EQ(count("SELECT COUNT(*) FROM vt_item_tag_rel WHERE item_id = 5"), 0);
  // Item 6 shares tag "a" with item 5, and clearing item 5 must not touch it.
  EXPECT_EQ(pairsOf(LoadItemTags(*db, 6)), (TagPairs{{"a", "a"}}));
}

TEST_F(TagRelationsTest, LegacyTagsShowOnlyWhileAnItemHasNoRelations) {
  ASSERT_TRUE(
      db->InsertPrepared("INSERT INTO vt_item_tags (item_id, tag, tag_key) VALUES (7, ' Old  Tag ', ' OLD  tag ')"));
  ASSERT_TRUE(db->InsertPrepared("INSERT INTO vt_item_tags (item_id, tag, tag_key) VALUES (7, 'Alpha', 'alpha')"));
  // Legacy rows appear here in insertion order, not by name. The name is trimmed but keeps its
  // inner double space, while the key is fully normalised.
  EXPECT_EQ(pairsOf(LoadItemTags(*db, 7)), (TagPairs{{"Old  Tag", "old tag"}, {"Alpha", "alpha"}}));

  // One relation is enough to hide both legacy rows; the lists are not combined.
  ASSERT_TRUE(replaceItemTags(7, "New"));
  EXPECT_EQ(pairsOf(LoadItemTags(*db, 7)), (TagPairs{{"New", "new"}}));
  EXPECT_TRUE(LoadItemTags(*db, 8).empty());
}

TEST_F(TagRelationsTest, ArticleRelationsUseRegistryNames) {
  addTag("Rust", "rust", 1);
  auto parsed = ParseArticleTagsFromComma("RUST, Zig, Ada");
  ASSERT_TRUE(parsed);
  ASSERT_TRUE(withTransaction(*db, [&](Transaction& tx) {
    return ReplaceArticleTagRelsTx(tx, *db, 3, parsed->names, parsed->keys, kCreatedAt);
  }));
  // "RUST" was typed, but the registry's "Rust" is shown, whereas items keep the typed spelling.
  EXPECT_EQ(pairsOf(LoadArticleTags(*db, 3).value()), (TagPairs{{"Ada", "ada"}, {"Rust", "rust"}, {"Zig", "zig"}}));

  // Empty lists clear the article's relations, as they do for items.
  ASSERT_TRUE(withTransaction(*db, [&](Transaction& tx) { return ReplaceArticleTagRelsTx(tx, *db, 3, {}, {}, 0); }));
  EXPECT_TRUE(LoadArticleTags(*db, 3).value().empty());
}

TEST_F(TagRelationsTest, ResolveChecksListsAndSkipsEmptyKeys) {
  // Names and keys are parallel lists, so two names with one key are refused.
  auto mismatch = ResolveTagIDs(*db, {"a", "b"}, {"a"}, kCreatedAt);
  ASSERT_FALSE(mismatch);
  EXPECT_EQ(mismatch.error().message, "tag_mismatch");

  // Taken before the call because a creation time of 0 is replaced by the current time, which can
  // then not be earlier than this.
  const int64_t before = std::time(nullptr);
  auto ids = ResolveTagIDs(*db, {"A", "skip", ""}, {" A ", "  ", "Only  Key"}, 0);
  ASSERT_TRUE(ids) << ids.error().message;
  // The blank second key yields no id, so index 1 below belongs to the third entry, "Only  Key".
  ASSERT_EQ(ids->size(), 2u);
  auto row = db->GetRowPrepared("SELECT name, created_at FROM vt_tags WHERE id = ?", {(*ids)[1]});
  ASSERT_TRUE(row && *row);
  EXPECT_EQ(toString((**row)["name"]), "only key");  // no display name: the key stands in
  EXPECT_GE(toInt64((**row)["created_at"]), before);

  // " A " was stored under the key "a", so "A" finds the same row and returns its id instead of
  // adding another.
  auto again = ResolveTagIDs(*db, {"a"}, {"A"}, kCreatedAt);
  ASSERT_TRUE(again);
  EXPECT_EQ(*again, std::vector<int64_t>{(*ids)[0]});
}

}  // namespace
}  // namespace vt::services
