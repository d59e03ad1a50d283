// The item records the public lists, the member's lists and the back office read: what each
// field holds when the rows behind it are missing, disabled or NULL.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "stores/items/item_admin_list.h"
#include "stores/items/item_cards.h"
#include "stores/items/item_relations.h"
#include "stores/items/item_search.h"
#include "stores/items/own_item_list.h"
#include "stores/store_fixture.h"
#include "stores/votes/favorite_lists.h"

namespace vt::stores {

namespace {

// Holds one small data set in which the awkward cases have rows of their own: a disabled
// dictionary entry, a blank English name, an owner whose account is gone, NULL columns and an
// unknown status. The tests read it through different lists, so a change to a seeded row can move
// expectations in several of them.
class ItemListRecords : public test::StoreTest {
 protected:
  void SetUp() override {
    StoreTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    emptyTables({"vt_items", "vt_users", "vt_item_categories", "vt_item_databases", "vt_item_tags", "vt_item_files",
                 "vt_item_screenshots", "vt_item_favorites", "vt_dict_categories", "vt_dict_databases",
                 "vt_dict_code_langs", "vt_item_i18n"});
    addUser(7, "owner");
    // The sort orders run against the ids (off 0, tools 1, web 2), so a list in id order fails the
    // checks. The entry web has no English name, which exercises the fallback.
    exec(
        "INSERT INTO vt_dict_categories (id, slug, parent_id, name_zh, name_en, sort_order, status) VALUES "
        "(1,'web',0,'网站','',2,1),(2,'tools',0,'工具','Tools',1,1),(3,'off',0,'停用','Off',0,0)");
    // PostgreSQL sorts first but is disabled, so it leads the unfiltered list and is absent from
    // the shown one.
    exec(
        "INSERT INTO vt_dict_databases (id, slug, name_zh, sort_order, status) VALUES "
        "(1,'mysql','MySQL',2,1),(2,'pg','PostgreSQL',1,0)");
    exec(
        "INSERT INTO vt_dict_code_langs (id, slug, name_zh, name_en, sort_order, status) VALUES "
        "(1,'php','PHP语言','PHP',1,1)");
    // Item 1: published with everything; item 2: published with nothing around it, by an account
    // that is gone; item 3: a status outside the known ones.
    exec(
        "INSERT INTO vt_items (id, user_id, item_type, code_kind, title, version, main_lang_id, intro, status, "
        "published_at, created_at, updated_at, cover_file_id, access_mode, price_cents, price_currency, reject_reason) "
        "VALUES (1, 7, 1, 2, 'Full', 'v1', 1, 'intro', 2, 300, 1700000000, 30, 10, 1, 250, 'USD', NULL), "
        "(2, 99, 2, NULL, 'Bare', '', 0, NULL, 2, 200, 1700000001, 20, NULL, 0, 0, 'CNY', NULL), "
        "(3, 7, 2, NULL, 'Odd', '', 0, '', 9, 0, 1700000002, 10, NULL, 0, 0, 'CNY', 'why')");
    // Item 1 is linked to the disabled category as well, so the reads, not the links, have to do
    // the filtering.
    exec("INSERT INTO vt_item_categories (item_id, category_id) VALUES (1, 1), (1, 2), (1, 3)");
    exec("INSERT INTO vt_item_databases (item_id, database_id) VALUES (1, 1), (1, 2)");
    // Inserted against key order, so "go" before "web dev" on a card cannot come from insertion
    // order.
    exec("INSERT INTO vt_item_tags (item_id, tag, tag_key) VALUES (1, 'Web Dev', 'web dev'), (1, 'Go', 'go')");
    // The cover is not ready, so the first ready screenshot stands in.
    exec(
        "INSERT INTO vt_item_files (id, item_id, user_id, kind, status, object_key) VALUES "
        "(10, 1, 7, 'screenshot', 'pending', 'cover.png'), (11, 1, 7, 'screenshot', ' Ready ', 'shot.png')");
    exec("INSERT INTO vt_item_screenshots (item_id, file_id, sort_order) VALUES (1, 11, 1)");
  }
};

TEST_F(ItemListRecords, CardsCarryTheirDictionaryNamesTagsAndThumbnail) {
  const std::vector<int64_t> ids{1, 2, 404};
  auto cards = cardsByIDs(*db, ids);
  ASSERT_TRUE(cards) << cards.error().message;
  ASSERT_EQ(cards->size(), 2u) << "a missing id is left out";
  // Sorting by id makes index 0 item 1 and index 1 item 2, whatever order the cards come back in.
  std::sort(cards->begin(), cards->end(), [](const ItemCard& a, const ItemCard& b) { return a.id < b.id; });

  const ItemCard& full = (*cards)[0];
  EXPECT_EQ(full.codeKind, 2);
  EXPECT_EQ(full.langName, "PHP语言");
  EXPECT_EQ(full.langNameEn, "PHP");
  EXPECT_EQ(full.langSlug, "php");
  // The disabled category is linked and has the lowest sort order, so a missing status filter
  // would put it first here and in the first-category fields.
  EXPECT_EQ(full.categoryNames, "工具,网站") << "enabled entries in dictionary order";
  EXPECT_EQ(full.categoryNamesEn, "Tools,网站") << "a blank English name falls back to the Chinese one";
  EXPECT_EQ(full.categorySlugs, "tools,web");
  EXPECT_EQ(full.firstCategoryName, "工具");
  EXPECT_EQ(full.firstCategoryNameEn, "Tools");
  EXPECT_EQ(full.firstCategorySlug, "tools");
  EXPECT_EQ(full.databaseNames, "MySQL");
  EXPECT_EQ(full.databaseSlugs, "mysql");
  EXPECT_EQ(full.tagTexts, "Go|Web Dev") << "by key";
  EXPECT_EQ(full.tagKeys, "go|web dev");
  // File 11 is stored as ' Ready ', so it qualifies only because the status is compared trimmed
  // and without regard to case.
  EXPECT_EQ(full.thumbKey, "shot.png");
  EXPECT_EQ(full.priceCents, 250);

  const ItemCard& bare = (*cards)[1];
  // Both columns are NULL for item 2; the card turns them into 0 and an empty string.
  EXPECT_EQ(bare.codeKind, 0);
  EXPECT_EQ(bare.intro, "");
  // Main language 0 and the lack of categories, databases, tags and files must all give empty
  // text, and must not drop the card from the result.
  for (const std::string* text : {&bare.langName, &bare.categoryNames, &bare.categoryNamesEn, &bare.firstCategoryName,
                                  &bare.firstCategoryNameEn, &bare.databaseNames, &bare.tagKeys, &bare.thumbKey}) {
    EXPECT_EQ(*text, "");
  }
}

TEST_F(ItemListRecords, AnItemsDictionaryEntriesAllOrTheShownOnes) {
  // Flattens a result into "slug=English name" strings, so that one comparison covers order,
  // filtering and the stored English name. A failed read also gives an empty list, and the
  // ADD_FAILURE is what keeps it from passing as "no entries".
  auto names = [](const Result<std::vector<DictEntry>>& entries) {
    std::vector<std::string> out;
    if (!entries) {
      ADD_FAILURE() << entries.error().message;
      return out;
    }
    for (const DictEntry& entry : *entries) out.push_back(entry.fields.slug + "=" + entry.fields.nameEn);
    return out;
  };
  using Names = std::vector<std::string>;
  // The ending "web=" shows that these entries keep the blank English name as stored; the Chinese
  // fallback seen on the cards is not applied here.
  EXPECT_EQ(names(itemCategoryEntries(*db, 1)), (Names{"off=Off", "tools=Tools", "web="}));
  EXPECT_EQ(names(itemShownCategories(*db, 1)), (Names{"tools=Tools", "web="}));
  EXPECT_EQ(names(itemDatabaseEntries(*db, 1)), (Names{"pg=", "mysql="}));
  EXPECT_EQ(names(itemShownDatabases(*db, 1)), (Names{"mysql="}));
  EXPECT_EQ(names(itemShownCategories(*db, 2)), Names{});
  auto entries = itemCategoryEntries(*db, 1);
  ASSERT_TRUE(entries);
  EXPECT_EQ(entries->front().id, 3);
  EXPECT_EQ(entries->front().fields.nameZh, "停用");
}

TEST_F(ItemListRecords, BackOfficeListsShareOneEntry) {
  auto listed = adminItemsPage(*db, AdminItemFilter{}, 10, 0);
  ASSERT_TRUE(listed) << listed.error().message;
  // Item 3, with its unknown status 9, is not in this list even though the filter is empty; the
  // audit queue below does include it.
  ASSERT_EQ(listed->size(), 2u);
  const AdminItemEntry& newest = (*listed)[0];
  // Item 1 leads although it was created first: its publish time (300 against 200) and update time
  // (30 against 20) are the later ones.
  EXPECT_EQ(newest.item.id, 1);
  EXPECT_EQ(newest.item.title, "Full");
  EXPECT_EQ(newest.item.status, ItemStatus::Published);
  EXPECT_EQ(newest.userName, "owner");
  EXPECT_EQ(newest.accessMode, 1);
  EXPECT_EQ(newest.priceCurrency, "USD");
  EXPECT_EQ((*listed)[1].userName, "") << "the owner's account is gone";
  EXPECT_EQ((*listed)[1].userID, 99);

  auto queue = auditQueuePage(*db, AuditQueueFilter{}, 10, 0);
  ASSERT_TRUE(queue) << queue.error().message;
  ASSERT_EQ(queue->size(), 3u);
  // Item 3 has the highest id and the latest creation time but the lowest update time, so the
  // queue does not follow updates.
  EXPECT_EQ((*queue)[0].item.id, 3) << "newest first";
  EXPECT_EQ(code((*queue)[0].item.status), 9) << "a status outside the enum is kept as stored";
  EXPECT_EQ((*queue)[0].createdAt, 1700000002);
}

TEST_F(ItemListRecords, MembersListsAndSearch) {
  auto own = ownItemsPage(*db, OwnItemFilter{.userID = 7}, 10, 0);
  ASSERT_TRUE(own) << own.error().message;
  // User 7 owns items 1 and 3. The unknown status does not hide item 3 from its owner.
  ASSERT_EQ(own->size(), 2u);
  EXPECT_EQ((*own)[0].item.id, 1) << "newest change first";
  // Item 1's reason is NULL in the table and reads as empty text.
  EXPECT_EQ((*own)[0].rejectReason, "");
  EXPECT_EQ((*own)[1].rejectReason, "why");
  // Only the length is compared, so the check holds whatever time zone the text is rendered in.
  EXPECT_EQ((*own)[0].createdText.size(), std::string("YYYY-MM-DD hh:mm:ss").size());

  // The favourite of the missing item 404 is the later one, so it would come first if it were not
  // left out.
  exec("INSERT INTO vt_item_favorites (user_id, item_id, created_at) VALUES (7, 2, 1700000000), (7, 404, 1700000500)");
  auto favorites = listFavoriteItems(*db, 7, 10, 0);
  ASSERT_TRUE(favorites) << favorites.error().message;
  ASSERT_EQ(favorites->size(), 1u) << "a favourite of a missing item is left out";
  EXPECT_EQ((*favorites)[0].item.title, "Bare");
  EXPECT_EQ((*favorites)[0].favDay.size(), std::string("YYYY-MM-DD").size());

  // The same search runs once per language, and only the dictionary names should change. The
  // pattern matches the u in "Full"; "Bare" is published too but has no u in its title.
  for (bool english : {false, true}) {
    auto hits = searchPublishedItems(*db, "en", "%u%", 10, english);
    ASSERT_TRUE(hits) << hits.error().message;
    ASSERT_EQ(hits->size(), 1u) << "Full only: Odd is not published";
    // Item 1's first category is tools because of its sort order 1, although web has the lower id.
    EXPECT_EQ((*hits)[0].firstCategoryName, english ? "Tools" : "工具");
    EXPECT_EQ((*hits)[0].languageName, english ? "PHP" : "PHP语言");
    EXPECT_EQ((*hits)[0].publishedAt, 300);
  }
}

}  // namespace
}  // namespace vt::stores
