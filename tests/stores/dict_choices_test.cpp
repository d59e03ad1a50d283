/*
 * Runs the dictionary reads that offer choices against a real database: listing enabled rows,
 * resolving a row's names by id, and counting which ids exist. The fixture empties four tables
 * before a test and seeds three of them, so the expected ids and orders come straight from those
 * literal rows. The final checks rename a table away to make the reads fail.
 */
#include "stores/dicts/dict_choices.h"

#include <gtest/gtest.h>

#include <vector>

#include "stores/store_fixture.h"

namespace vt::stores {

using namespace vt::db;

namespace {

class DictChoices : public test::StoreTest {
 protected:
  void SetUp() override {
    StoreTest::SetUp();
    // A skip or failure inside the base ends only the base's SetUp(), so without this return the
    // seeding would still run.
    if (IsSkipped() || HasFatalFailure()) return;
    emptyTables({"vt_dict_categories", "vt_dict_code_langs", "vt_dict_databases", "vt_dict_os"});
    exec(
        "INSERT INTO vt_dict_code_langs (id, slug, name_zh, name_en, sort_order, status) VALUES "
        "(1,'php','PHP语言','PHP',2,1),(2,'go','Go语言','',1,1),(3,'c','C语言','C',2,1),(4,'off','停用','Off',0,0)");
    exec("INSERT INTO vt_dict_databases (id, slug, name_zh, sort_order, status) VALUES (1,'mysql','MySQL',1,1)");
    exec(
        "INSERT INTO vt_dict_categories (id, slug, parent_id, name_zh, name_en, sort_order, status) VALUES "
        "(1,'web',0,'网站','Web',1,1),(2,'tools',1,'工具','Tools',2,1)");
  }
};

// Enabled rows only, by sort order then id, with the columns the table has.
TEST_F(DictChoices, EnabledRowsInOrderWithTheirColumns) {
  auto langs = listEnabledDictRows(*db, DictTable::CodeLangs);
  ASSERT_TRUE(langs);
  std::vector<int64_t> ids;
  for (const DictEntry& row : *langs) ids.push_back(row.id);
  // Go has sort order 1; PHP and C tie on 2 and fall back to id; id 4 is disabled and drops out.
  EXPECT_EQ(ids, (std::vector<int64_t>{2, 1, 3}));
  EXPECT_EQ(langs->front().fields.nameEn, "");
  EXPECT_EQ(langs->front().fields.slug, "go");
  EXPECT_EQ(langs->back().fields.nameEn, "C");

  auto databases = listEnabledDictRows(*db, DictTable::Databases);
  ASSERT_TRUE(databases);
  ASSERT_EQ(databases->size(), 1u);
  EXPECT_EQ(databases->front().fields.nameZh, "MySQL");
  auto categories = listEnabledDictRows(*db, DictTable::Categories);
  ASSERT_TRUE(categories);
  ASSERT_EQ(categories->size(), 2u);
  EXPECT_EQ(categories->back().fields.parentID, 1);
}

TEST_F(DictChoices, NamesByScopeAndCountsOfIDs) {
  // The outer result tells whether the query ran, the inner optional whether a row was found, so
  // both are checked before the double dereference.
  auto enabled = dictNamesByID(*db, DictTable::CodeLangs, 1, DictRowScope::Enabled);
  ASSERT_TRUE(enabled && *enabled);
  EXPECT_EQ((*enabled)->slug, "php");
  EXPECT_EQ((*enabled)->nameZh, "PHP语言");
  EXPECT_EQ((*enabled)->nameEn, "PHP");
  auto disabled = dictNamesByID(*db, DictTable::CodeLangs, 4, DictRowScope::Enabled);
  ASSERT_TRUE(disabled);
  EXPECT_FALSE(*disabled) << "a disabled row is not offered";
  auto any = dictNamesByID(*db, DictTable::CodeLangs, 4, DictRowScope::Any);
  ASSERT_TRUE(any && *any);
  EXPECT_EQ((*any)->nameZh, "停用");
  auto database = dictNamesByID(*db, DictTable::Databases, 1, DictRowScope::Enabled);
  ASSERT_TRUE(database && *database);
  EXPECT_EQ((*database)->nameEn, "");

  const std::vector<int64_t> known{1, 4}, mixed{1, 99};
  // Id 4 is disabled yet counted, so the count is about existence and not status; 99 matches no
  // row and adds nothing.
  EXPECT_EQ(countDictRowsIn(*db, DictTable::CodeLangs, known).value(), 2);
  EXPECT_EQ(countDictRowsIn(*db, DictTable::CodeLangs, mixed).value(), 1);
  EXPECT_EQ(countDictRowsIn(*db, DictTable::CodeLangs, {}).value(), 0);

  // The three results are kept until the table has its name back, so a failing check cannot leave
  // it renamed for later tests.
  exec("RENAME TABLE vt_dict_code_langs TO vt_dict_code_langs_away");
  auto list = listEnabledDictRows(*db, DictTable::CodeLangs);
  auto names = dictNamesByID(*db, DictTable::CodeLangs, 1, DictRowScope::Any);
  auto count = countDictRowsIn(*db, DictTable::CodeLangs, known);
  exec("RENAME TABLE vt_dict_code_langs_away TO vt_dict_code_langs");
  EXPECT_FALSE(list);
  EXPECT_FALSE(names);
  EXPECT_FALSE(count);
}

}  // namespace
}  // namespace vt::stores
