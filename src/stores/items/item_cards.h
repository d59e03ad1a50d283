#pragma once
// Published items as cards: what every public list shows of an item (its own columns, its
// language, categories, databases, tags and thumbnail key), which the card builder turns into the
// template's card.
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "db/sql_runner.h"

namespace vt::stores {

// The ids of the `limit` newest published recommended items and of the `limit` newest published
// items, newest first.
struct NewestPublishedIDs {
  std::vector<int64_t> recommended;
  std::vector<int64_t> all;
};
[[nodiscard]] Result<NewestPublishedIDs> newestPublishedIDs(db::SqlRunner& db, int64_t limit);

// One item as a card. NULL texts and ids read as "" and 0. Name lists are the enabled entries'
// names joined by "," in dictionary order, their slugs in the partner list by position; the
// English lists fall back to the Chinese name entry by entry, so they are empty only when the
// Chinese ones are. Tags are joined by "|", texts and keys paired by position.
struct ItemCard {
  int64_t id = 0;
  int64_t itemType = 0;
  int64_t codeKind = 0;
  std::string title;
  std::string version;
  std::string intro;
  int64_t mainLangID = 0;
  int64_t licenseType = 0;
  int64_t accessMode = 0;  // 1: paid access
  int64_t priceCents = 0;
  int64_t likeCount = 0;
  int64_t dislikeCount = 0;
  int64_t downloadCount = 0;
  int64_t publishedAt = 0;
  std::string langName, langNameEn, langSlug;  // the main language, when it is enabled
  std::string categoryNames, categoryNamesEn, categorySlugs;
  std::string firstCategoryName, firstCategoryNameEn, firstCategorySlug;
  std::string databaseNames, databaseSlugs;
  std::string tagTexts, tagKeys;
  std::string thumbKey;  // the ready cover's object key, else the first ready screenshot's; "" for none
};

// The cards of the ids that exist, in no particular order.
[[nodiscard]] Result<std::vector<ItemCard>> cardsByIDs(db::SqlRunner& db, std::span<const int64_t> ids);

// An item with its publication time, the key lists are ordered by: newest first, then the
// higher id.
struct DatedItem {
  int64_t id = 0;
  int64_t publishedAt = 0;
};
constexpr bool newerFirst(const DatedItem& a, const DatedItem& b) {
  return a.publishedAt != b.publishedAt ? a.publishedAt > b.publishedAt : a.id > b.id;
}

// The published items related to an enabled tag (by the tag's relation rows): how many, and the
// newest of them.
[[nodiscard]] Result<int64_t> countPublishedItemsWithTag(db::SqlRunner& db, std::string_view tagKey);
[[nodiscard]] Result<std::vector<DatedItem>> newestPublishedItemsWithTag(db::SqlRunner& db, std::string_view tagKey,
                                                                         int64_t limit);

// An item in a short list (rankings, related items).
struct ItemSummary {
  int64_t id = 0;
  std::string title;
  std::string version;
  int64_t downloadCount = 0;
  int64_t itemType = 0;
  int64_t codeKind = 0;  // 0 when NULL
};
// The most downloaded published items of one type, newest first among equal counts.
[[nodiscard]] Result<std::vector<ItemSummary>> mostDownloadedPublished(db::SqlRunner& db, int64_t itemType,
                                                                       int64_t limit);
// Up to eight published items related to the item: the most downloaded of its main language
// (langID; none when 0) and of the categories it shares, most downloaded first.
[[nodiscard]] Result<std::vector<ItemSummary>> relatedPublished(db::SqlRunner& db, int64_t itemID, int64_t langID);

// What the browse list narrows the published items by; zero and empty values narrow nothing.
struct ItemBrowseFilter {
  bool recommendedOnly = false;
  int64_t itemType = 0;  // 1 or 2
  int64_t langID = 0;
  int64_t dbID = 0;
  std::vector<int64_t> categoryIDs;
  bool categoryUnresolved = false;  // categories were asked for but none exists: nothing matches
  std::string keyword;              // in the title or the intro, taken literally
  std::string tagKey;
};

struct SqlConditions {
  std::string join;  // follows "vt_items AS i"; reads only the items that carry the tag
  std::string sql;   // joined with " AND "
  db::SqlArgs args;  // the join's, then the conditions'
};
SqlConditions itemBrowseConditions(const ItemBrowseFilter& filter);

// Every published item that matches, newest first (a list the caller keeps and pages);
// conditions from itemBrowseConditions.
[[nodiscard]] Result<std::vector<DatedItem>> browseMatchingItems(db::SqlRunner& db, const SqlConditions& where);
// Which of `ids` match the filter now, newest first: each looked up by its key, so the cost
// follows the number of ids, not the catalogue.
[[nodiscard]] Result<std::vector<DatedItem>> browseMatchingAmong(db::SqlRunner& db, const ItemBrowseFilter& filter,
                                                                 std::span<const int64_t> ids);

}  // namespace vt::stores
