/*
 * Takes dictionary rows through insert, list, update and delete, and covers the slug check, the
 * reference check and the lookups limited to enabled rows. One loop drives the same life cycle
 * through four tables, which shows that a single field struct serves tables with different
 * columns. The fixture empties those tables first, and the tests insert their own rows.
 */
#include "stores/dicts/dict_rows.h"

#include <gtest/gtest.h>

#include "stores/dicts/dict_lookups.h"
#include "stores/store_fixture.h"

namespace vt::stores {

using namespace vt::db;

namespace {

class DictRows : public test::StoreTest {
 protected:
  void SetUp() override {
    StoreTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    emptyTables({"vt_dict_categories", "vt_dict_code_langs", "vt_dict_databases", "vt_dict_os"});
  }
};

// Each table takes only the fields it has, in its own column order.
TEST_F(DictRows, FieldsLandInTheirColumns) {
  // The values differ from one another, and from the creation time 99, so a value landing in the
  // wrong column shows up.
  const DictFields fields{"web", 3, "网站", "Web", 7, 1};
  for (DictTable table : {DictTable::Categories, DictTable::CodeLangs, DictTable::Databases, DictTable::OS}) {
    SCOPED_TRACE(static_cast<int>(table));
    ASSERT_TRUE(insertDictRow(*db, table, fields, 99));
    auto rows = listDictRows(*db, table);
    ASSERT_TRUE(rows);
    ASSERT_EQ(rows->size(), 1u);
    const DictEntry& row = rows->front();
    const int64_t id = row.id;
    EXPECT_EQ(row.fields.slug, "web");
    EXPECT_EQ(row.fields.nameZh, "网站");
    EXPECT_EQ(row.fields.sortOrder, 7);
    EXPECT_EQ(row.fields.status, 1);
    // A field the table has no column for is dropped on insert and reads back as its default: an
    // empty string here, 0 for the parent.
    EXPECT_EQ(row.fields.nameEn, table != DictTable::Databases ? "Web" : "");
    EXPECT_EQ(row.fields.parentID, table == DictTable::Categories ? 3 : 0);
    if (table == DictTable::Categories) {
      EXPECT_EQ(toInt64(*db->GetOnePrepared("SELECT created_at FROM vt_dict_categories WHERE id = ?", {id})), 99);
    }

    // The new status is 0, so the slug check that follows also shows that a disabled row keeps its
    // slug taken.
    auto updated = updateDictRow(*db, table, id, {"web2", 0, "网", "W", 1, 0});
    ASSERT_TRUE(updated);
    EXPECT_EQ(*updated, 1);
    // The last argument is a row id to leave out. With 0 the updated row itself counts; with its
    // own id it may keep its slug.
    auto taken = dictSlugTaken(*db, table, "web2", 0);
    ASSERT_TRUE(taken);
    EXPECT_TRUE(*taken);
    taken = dictSlugTaken(*db, table, "web2", id);
    ASSERT_TRUE(taken);
    EXPECT_FALSE(*taken) << "the row's own slug";
    auto deleted = deleteDictRow(*db, table, id);
    ASSERT_TRUE(deleted);
    EXPECT_EQ(*deleted, 1);
  }
}

TEST_F(DictRows, References) {
  // The fixture does not empty this table, and a leftover link to 77 would break the last check,
  // which expects no item to use it.
  exec("DELETE FROM vt_item_categories WHERE category_id = 77");
  exec(
      "INSERT INTO vt_dict_categories (id, slug, parent_id, name_zh) VALUES (77, 'parent', 0, 'p'), (78, 'child', 77, "
      "'c')");
  auto child = dictRowReferenced(*db, DictReference::ChildCategory, 77);
  ASSERT_TRUE(child);
  EXPECT_TRUE(*child);
  child = dictRowReferenced(*db, DictReference::ChildCategory, 78);
  ASSERT_TRUE(child);
  EXPECT_FALSE(*child);
  auto used = dictRowReferenced(*db, DictReference::ItemCategory, 77);
  ASSERT_TRUE(used);
  EXPECT_FALSE(*used);
}

TEST_F(DictRows, PublicLookupsSeeEnabledRowsOnly) {
  exec(
      "INSERT INTO vt_dict_code_langs (id, slug, name_zh, status) VALUES (5, ' GoLang ', 'Go', 1), (6, 'cobol', 'C', "
      "0)");
  auto found = findEnabledDictSlug(*db, DictTable::CodeLangs, "golang");
  ASSERT_TRUE(found && *found);
  EXPECT_EQ((*found)->id, 5) << "slugs compare trimmed and ignoring case";
  EXPECT_EQ((*found)->slug, " GoLang ") << "the stored text";
  // Id 6 is disabled and id 7 was never inserted; both give the same plain false.
  for (auto [id, enabled] : {std::pair{int64_t{5}, true}, std::pair{int64_t{6}, false}, std::pair{int64_t{7}, false}}) {
    auto exists = enabledDictRowExists(*db, DictTable::CodeLangs, id);
    ASSERT_TRUE(exists);
    EXPECT_EQ(*exists, enabled) << id;
  }
  found = findEnabledDictSlug(*db, DictTable::CodeLangs, "cobol");
  ASSERT_TRUE(found);
  EXPECT_FALSE(*found);
  auto all = listEnabledDictSlugs(*db, DictTable::CodeLangs);
  ASSERT_TRUE(all);
  ASSERT_EQ(all->size(), 1u);
  EXPECT_EQ(all->front().id, 5);
}

}  // namespace
}  // namespace vt::stores
