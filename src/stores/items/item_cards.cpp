/*
 * Reads published items for the public lists, mostly in two steps: one query finds the ids in the
 * wanted order, and cardsByIDs then fetches the full cards for the ids a caller needs. Short lists
 * such as rankings and related items skip the second step and come back as summaries straight from
 * their query. The browse list first turns its filter into SQL text with its arguments, which
 * browseMatchingItems then runs. The placeholders and the arguments are built side by side, so a
 * change to one must be matched in the other. No state is kept between calls, and a database error
 * is handed back to the caller unchanged.
 */
#include "stores/items/item_cards.h"

#include "db/convert.h"
#include "stores/items/item_record.h"
#include "stores/shared/row_count.h"
#include "stores/shared/row_fields.h"
#include "stores/sql_text.h"

namespace vt::stores {

using namespace vt::db;

namespace {

// Each aggregate orders by the same keys as its partner column, so names and slugs (or tag
// texts and keys) pair up by position.
constexpr std::string_view kCardColumns =
    "i.id, i.item_type, i.code_kind, i.title, i.version, i.main_lang_id, i.license_type, "
    "i.intro, i.access_mode, i.price_cents, i.like_count, i.dislike_count, i.download_count, "
    "i.published_at, "
    "IFNULL(cl.name_zh,'') AS lang_name, IFNULL(cl.name_en,'') AS lang_name_en, IFNULL(cl.slug,'') AS lang_slug, "
    "(SELECT GROUP_CONCAT(c.name_zh ORDER BY c.sort_order, c.id SEPARATOR ',') FROM vt_item_categories ic "
    "INNER JOIN vt_dict_categories c ON c.id = ic.category_id AND c.status = 1 WHERE ic.item_id = i.id) AS cats_csv, "
    "(SELECT GROUP_CONCAT(c.slug ORDER BY c.sort_order, c.id SEPARATOR ',') FROM vt_item_categories ic "
    "INNER JOIN vt_dict_categories c ON c.id = ic.category_id AND c.status = 1 WHERE ic.item_id = i.id) "
    "AS cats_slug_csv, "
    "(SELECT GROUP_CONCAT(COALESCE(NULLIF(TRIM(c.name_en),''), c.name_zh) ORDER BY c.sort_order, c.id SEPARATOR ',') "
    "FROM vt_item_categories ic INNER JOIN vt_dict_categories c ON c.id = ic.category_id AND c.status = 1 "
    "WHERE ic.item_id = i.id) AS cats_en_csv, "
    "(SELECT c.name_zh FROM vt_item_categories ic INNER JOIN vt_dict_categories c ON c.id = ic.category_id "
    "AND c.status = 1 WHERE ic.item_id = i.id ORDER BY c.sort_order, c.id LIMIT 1) AS first_cat_name, "
    "(SELECT COALESCE(NULLIF(TRIM(c.name_en),''), c.name_zh) FROM vt_item_categories ic INNER JOIN vt_dict_categories "
    "c "
    "ON c.id = ic.category_id AND c.status = 1 WHERE ic.item_id = i.id ORDER BY c.sort_order, c.id LIMIT 1) "
    "AS first_cat_name_en, "
    "(SELECT c.slug FROM vt_item_categories ic INNER JOIN vt_dict_categories c ON c.id = ic.category_id "
    "AND c.status = 1 WHERE ic.item_id = i.id ORDER BY c.sort_order, c.id LIMIT 1) AS first_cat_slug, "
    "(SELECT GROUP_CONCAT(d.name_zh ORDER BY d.sort_order, d.id SEPARATOR ',') FROM vt_item_databases x "
    "INNER JOIN vt_dict_databases d ON d.id = x.database_id AND d.status = 1 WHERE x.item_id = i.id) AS dbs_csv, "
    "(SELECT GROUP_CONCAT(d.slug ORDER BY d.sort_order, d.id SEPARATOR ',') FROM vt_item_databases x "
    "INNER JOIN vt_dict_databases d ON d.id = x.database_id AND d.status = 1 WHERE x.item_id = i.id) "
    "AS dbs_slug_csv, "
    "(SELECT GROUP_CONCAT(t.tag ORDER BY t.tag_key, t.id SEPARATOR '|') FROM vt_item_tags t "
    "WHERE t.item_id = i.id) AS tags_display_pipe, "
    "(SELECT GROUP_CONCAT(t.tag_key ORDER BY t.tag_key, t.id SEPARATOR '|') FROM vt_item_tags t "
    "WHERE t.item_id = i.id) AS tags_key_pipe, "
    "COALESCE((SELECT f.object_key FROM vt_item_files f WHERE f.id = i.cover_file_id "
    "AND LOWER(TRIM(f.status)) = 'ready' LIMIT 1), "
    "(SELECT f.object_key FROM vt_item_screenshots s INNER JOIN vt_item_files f ON f.id = s.file_id "
    "AND LOWER(TRIM(f.status)) = 'ready' WHERE s.item_id = i.id ORDER BY s.sort_order ASC, s.id ASC LIMIT 1)) "
    "AS list_thumb_key";

// The language's status is tested in the ON clause, so an item with no language or a disabled one
// still gives a row with empty language fields; the same test in a WHERE would drop the item. The
// aliases i and cl are the ones kCardColumns refers to.
constexpr std::string_view kCardSource =
    "vt_items AS i LEFT JOIN vt_dict_code_langs AS cl ON cl.id = i.main_lang_id AND cl.status = 1";

// Ends before any WHERE, so the caller appends its own condition, written against the alias i.
std::string cardsFrom() { return "SELECT " + std::string(kCardColumns) + " FROM " + std::string(kCardSource); }

// Finds each value by the column name or alias set in kCardColumns, so renaming an alias there has
// to be repeated here. The GROUP_CONCAT and LIMIT 1 subqueries give NULL when an item has no
// matching entries.
ItemCard cardFromRow(const Row& row) {
  return ItemCard{.id = intField(row, "id"),
                  .itemType = intField(row, "item_type"),
                  .codeKind = intField(row, "code_kind"),
                  .title = textField(row, "title"),
                  .version = textField(row, "version"),
                  .intro = textField(row, "intro"),
                  .mainLangID = intField(row, "main_lang_id"),
                  .licenseType = intField(row, "license_type"),
                  .accessMode = intField(row, "access_mode"),
                  .priceCents = intField(row, "price_cents"),
                  .likeCount = intField(row, "like_count"),
                  .dislikeCount = intField(row, "dislike_count"),
                  .downloadCount = intField(row, "download_count"),
                  .publishedAt = intField(row, "published_at"),
                  .langName = textField(row, "lang_name"),
                  .langNameEn = textField(row, "lang_name_en"),
                  .langSlug = textField(row, "lang_slug"),
                  .categoryNames = textField(row, "cats_csv"),
                  .categoryNamesEn = textField(row, "cats_en_csv"),
                  .categorySlugs = textField(row, "cats_slug_csv"),
                  .firstCategoryName = textField(row, "first_cat_name"),
                  .firstCategoryNameEn = textField(row, "first_cat_name_en"),
                  .firstCategorySlug = textField(row, "first_cat_slug"),
                  .databaseNames = textField(row, "dbs_csv"),
                  .databaseSlugs = textField(row, "dbs_slug_csv"),
                  .tagTexts = textField(row, "tags_display_pipe"),
                  .tagKeys = textField(row, "tags_key_pipe"),
                  .thumbKey = textField(row, "list_thumb_key")};
}

}  // namespace

// Fetches both lists in one round trip and tells them apart by the literal column "recommended".
// The limit applies to each list separately, so up to twice that many rows come back, and a
// recommended item that is also among the newest appears in both.
Result<NewestPublishedIDs> newestPublishedIDs(SqlRunner& db, int64_t limit) {
  // Each branch reads only its first `limit` entries of a (status, [is_recommend,] published_at)
  // index, which holds the id too; the outer ORDER BY keeps each list's order.
  const std::string top = " ORDER BY published_at DESC, id DESC LIMIT " + std::to_string(limit);
  // The parentheses tie each ORDER BY and LIMIT to its own branch; without them the limit would
  // cut the combined result. The status is bound twice, once for each branch.
  auto rows = db.GetAllPrepared(
      "(SELECT 1 AS recommended, id, published_at FROM vt_items WHERE status = ? AND is_recommend = 1" + top +
          ") UNION ALL (SELECT 0 AS recommended, id, published_at FROM vt_items WHERE status = ?" + top +
          ") ORDER BY recommended DESC, published_at DESC, id DESC",
      {code(ItemStatus::Published), code(ItemStatus::Published)});
  if (!rows) return std::unexpected(rows.error());
  NewestPublishedIDs out;
  // Rows arrive with the recommended ones first and newest first within each group, so appending
  // is enough to keep the order. With limit 2, the rows (1,9), (1,4), (0,12), (0,9) become
  // recommended {9, 4} and all {12, 9}.
  for (const Row& row : *rows) {
    (toInt64(rowColumn(row, "recommended")) == 1 ? out.recommended : out.all).push_back(toInt64(rowColumn(row, "id")));
  }
  return out;
}

// Selects by id alone and does not test the status, so publication has to be settled by whatever
// produced the ids. An id given twice yields one card and an unknown id none, so callers must
// match cards by their id and not by position.
Result<std::vector<ItemCard>> cardsByIDs(SqlRunner& db, std::span<const int64_t> ids) {
  std::vector<ItemCard> out;
  // An empty list would produce "IN ()", which is a syntax error in SQL, so the query is skipped
  // and the answer is an empty list.
  if (ids.empty()) return out;
  auto rows =
      db.GetAllPrepared(cardsFrom() + " WHERE i.id IN (" + sqlPlaceholders(ids) + ")", SqlArgs(ids.begin(), ids.end()));
  if (!rows) return std::unexpected(rows.error());
  out.reserve(rows->size());
  for (const Row& row : *rows) out.push_back(cardFromRow(row));
  return out;
}

namespace {

// Takes the query's result whole, so callers can pass the database call straight in and a failed
// query comes out as the same error. The query must select id, title, version, download_count,
// item_type and code_kind under exactly these names.
Result<std::vector<ItemSummary>> summaries(Result<std::vector<Row>> rows) {
  if (!rows) return std::unexpected(rows.error());
  std::vector<ItemSummary> out;
  out.reserve(rows->size());
  for (const Row& row : *rows) {
    out.push_back(ItemSummary{.id = toInt64(rowColumn(row, "id")),
                              .title = toString(rowColumn(row, "title")),
                              .version = toString(rowColumn(row, "version")),
                              .downloadCount = toInt64(rowColumn(row, "download_count")),
                              .itemType = toInt64(rowColumn(row, "item_type")),
                              .codeKind = toInt64(rowColumn(row, "code_kind"))});
  }
  return out;
}

}  // namespace

// The publication time only decides between items with equal download counts. Unlike the queries
// that write the limit into their text, this one binds it as the last parameter.
Result<std::vector<ItemSummary>> mostDownloadedPublished(SqlRunner& db, int64_t itemType, int64_t limit) {
  return summaries(
      db.GetAllPrepared("SELECT id, title, version, download_count, item_type, IFNULL(code_kind, 0) AS code_kind\n"
                        "FROM vt_items\n"
                        "WHERE status = ? AND item_type = ?\n"
                        "ORDER BY download_count DESC, published_at DESC\n"
                        "LIMIT ?",
                        {code(ItemStatus::Published), itemType, limit}));
}

// Cutting each branch at 8 loses nothing, because an item among the best 8 overall is also among
// the best 8 of a branch it belongs to. UNION drops items found by both: two full branches sharing
// 3 items leave 13 candidates, of which the outer query keeps 8. A langID of 0 makes "? > 0" false
// and empties the language branch. The arguments follow the order of the placeholders, and the
// item itself is excluded in both branches.
Result<std::vector<ItemSummary>> relatedPublished(SqlRunner& db, int64_t itemID, int64_t langID) {
  // The status goes into the text, not a parameter, so the tuned statement stays as it was.
  static const std::string published = std::to_string(code(ItemStatus::Published));
  // The best 8 of each branch, then the best 8 of both. The language branch reads its index;
  // the category branch walks the download order and stops at 8 matches (a semi-join would
  // first collect every member of the item's categories).
  return summaries(
      db.GetAllPrepared("SET STATEMENT optimizer_switch='semijoin=off,materialization=off' FOR "
                        "SELECT i.id, i.title, i.version, i.item_type, i.code_kind, i.download_count "
                        "FROM vt_items i INNER JOIN ("
                        "(SELECT l.id FROM vt_items l WHERE ? > 0 AND l.status = " +
                            published +
                            " AND l.main_lang_id = ? "
                            "AND l.id <> ? ORDER BY l.download_count DESC, l.published_at DESC, l.id DESC LIMIT 8) "
                            "UNION (SELECT c.id FROM vt_items c WHERE c.status = " +
                            published +
                            " AND c.id <> ? AND EXISTS ("
                            "SELECT 1 FROM vt_item_categories b INNER JOIN vt_item_categories a "
                            "ON a.category_id = b.category_id AND a.item_id = ? WHERE b.item_id = c.id) "
                            "ORDER BY c.download_count DESC, c.published_at DESC, c.id DESC LIMIT 8)"
                            ") r ON r.id = i.id "
                            "ORDER BY i.download_count DESC, i.published_at DESC, i.id DESC LIMIT 8",
                        {langID, langID, itemID, itemID, itemID}));
}

namespace {

// The relation joins stop at one row per item: an item relates to a tag once, and tag keys are
// unique. The status goes into the text from the enum, as the statement was tuned.
std::string taggedItemsFrom() {
  // The tag key is the only parameter, and the text ends inside the WHERE clause, so callers may
  // append further conditions, an ORDER BY or a LIMIT. Counting and listing share this text and
  // therefore agree on which items belong to the tag.
  return "vt_items i INNER JOIN vt_item_tag_rel r ON r.item_id = i.id "
         "INNER JOIN vt_tags g ON g.id = r.tag_id AND g.status = 1 AND g.tag_key = ? WHERE i.status = " +
         std::to_string(code(ItemStatus::Published));
}

}  // namespace

// Counts relation rows of an enabled tag only. The browse filter also accepts items through
// vt_item_tags, so its result for the same key can be larger than this count.
Result<int64_t> countPublishedItemsWithTag(SqlRunner& db, std::string_view tagKey) {
  return countRows(db, "SELECT COUNT(*) FROM " + taggedItemsFrom(), {tagKey});
}

// Sorts in the same order as newerFirst, with the higher id first among equal times, so the result
// can be combined with other lists kept in that order.
Result<std::vector<DatedItem>> newestPublishedItemsWithTag(SqlRunner& db, std::string_view tagKey, int64_t limit) {
  auto rows = db.GetAllPrepared("SELECT i.id AS id, i.published_at AS published_at FROM " + taggedItemsFrom() +
                                    " ORDER BY i.published_at DESC, i.id DESC LIMIT " + std::to_string(limit),
                                {tagKey});
  if (!rows) return std::unexpected(rows.error());
  std::vector<DatedItem> out;
  out.reserve(rows->size());
  for (const Row& row : *rows) out.push_back({toInt64(rowColumn(row, "id")), toInt64(rowColumn(row, "published_at"))});
  return out;
}

namespace {

// The tag's items as a join (a list of all of them) or, for a few given items, as a test of each.
enum class TagCondition { Join, PerItem };

// Builds the conditions shared by the full browse query and the check of a few ids. Each part is
// added together with its arguments, so the placeholders and values stay in the same order. Only
// the tag is treated differently, as tagCondition says.
SqlConditions browseConditions(const ItemBrowseFilter& f, TagCondition tagCondition) {
  std::vector<std::string> parts;
  SqlArgs args;
  parts.emplace_back("i.status = ?");
  args.emplace_back(code(ItemStatus::Published));
  // Without this always-false condition, an empty categoryIDs would add no category test and the
  // list would show items of every category.
  if (f.categoryUnresolved) parts.emplace_back("1=0");
  if (f.recommendedOnly) {
    parts.emplace_back("i.is_recommend = ?");
    args.emplace_back(1);
  }
  // Other values add no condition, so an itemType of 3 lists both types, just as 0 does.
  if (f.itemType == 1 || f.itemType == 2) {
    parts.emplace_back("i.item_type = ?");
    args.emplace_back(f.itemType);
  }
  if (f.langID > 0) {
    parts.emplace_back("i.main_lang_id = ?");
    args.emplace_back(f.langID);
  }
  if (f.dbID > 0) {
    parts.emplace_back("EXISTS (SELECT 1 FROM vt_item_databases x WHERE x.item_id = i.id AND x.database_id = ?)");
    args.emplace_back(f.dbID);
  }
  // Belonging to one of the categories is enough. EXISTS keeps an item to a single row even when
  // it is in several: with {3, 5}, an item in both is listed once.
  if (!f.categoryIDs.empty()) {
    parts.emplace_back("EXISTS (SELECT 1 FROM vt_item_categories ic WHERE ic.item_id = i.id AND ic.category_id IN (" +
                       sqlPlaceholders(f.categoryIDs) + "))");
    for (int64_t id : f.categoryIDs) args.emplace_back(id);
  }
  // The outer percent signs are added after escaping, so they remain wildcards while those typed
  // by the user do not. The pattern is bound twice, for the title and for the intro.
  if (!f.keyword.empty()) {
    parts.emplace_back("(i.title LIKE ? OR i.intro LIKE ?)");
    std::string pattern = "%" + browseEscapeLike(f.keyword) + "%";
    args.emplace_back(pattern);
    args.emplace_back(pattern);
  }
  SqlConditions out;
  // The outer parentheses keep the OR from escaping the surrounding AND chain. Either a relation
  // to an enabled tag or the item's own tag row is enough, so the key is bound twice.
  if (!f.tagKey.empty() && tagCondition == TagCondition::PerItem) {
    parts.emplace_back(
        "(EXISTS (SELECT 1 FROM vt_item_tag_rel itr INNER JOIN vt_tags tg ON tg.id = itr.tag_id AND tg.tag_key = ? "
        "AND tg.status = 1 WHERE itr.item_id = i.id) OR EXISTS (SELECT 1 FROM vt_item_tags itag "
        "WHERE itag.item_id = i.id AND itag.tag_key = ?))");
    args.emplace_back(f.tagKey);
    args.emplace_back(f.tagKey);
  } else if (!f.tagKey.empty()) {
    // The tag's items come from its index entries (a UNION holds each item once), so the cost
    // follows the tag's size; a dependent EXISTS per item would test the whole catalogue.
    out.join =
        " INNER JOIN (SELECT itr.item_id FROM vt_item_tag_rel itr INNER JOIN vt_tags tg ON tg.id = itr.tag_id "
        "AND tg.tag_key = ? AND tg.status = 1 UNION SELECT itag.item_id FROM vt_item_tags itag "
        "WHERE itag.tag_key = ?) AS tagged ON tagged.item_id = i.id";
    // These go directly into out.args, ahead of the collected ones, because the join stands before
    // the WHERE in the finished statement. With tag "x" and langID 4 the final order is x, x, the
    // published status, 4.
    out.args.emplace_back(f.tagKey);
    out.args.emplace_back(f.tagKey);
  }
  // The status condition is present for every filter, so the text is never empty and can safely
  // follow "WHERE".
  for (size_t i = 0; i < parts.size(); ++i) out.sql += (i == 0 ? "" : " AND ") + parts[i];
  for (Value& arg : args) out.args.push_back(std::move(arg));
  return out;
}

// The join is empty when there is no tag or the tag is tested per item, and the statement then
// reads vt_items alone.
std::string matching(const SqlConditions& where) { return "FROM vt_items AS i" + where.join + " WHERE " + where.sql; }

}  // namespace

SqlConditions itemBrowseConditions(const ItemBrowseFilter& f) { return browseConditions(f, TagCondition::Join); }

// Read row by row: a filter can match the whole catalogue.
Result<std::vector<DatedItem>> browseMatchingItems(SqlRunner& db, const SqlConditions& where) {
  std::vector<DatedItem> items;
  auto read =
      db.EachRowPrepared("SELECT i.id, i.published_at " + matching(where) + " ORDER BY i.published_at DESC, i.id DESC",
                         where.args, [&items](std::vector<Value>& cells) {
                           // Cells are taken by their position in the SELECT list, id first and
                           // then published_at, so the two must change together.
                           items.push_back({toInt64(cells[0]), toInt64(cells[1])});
                         });
  // If reading breaks off midway, the rows gathered so far are dropped and only the error is
  // returned, so a caller never takes a partial list for a full one.
  if (!read) return std::unexpected(read.error());
  return items;
}

Result<std::vector<DatedItem>> browseMatchingAmong(SqlRunner& db, const ItemBrowseFilter& filter,
                                                   std::span<const int64_t> ids) {
  if (ids.empty()) return std::vector<DatedItem>{};
  // Tests the tag on each item because there are only a few ids to check; the join would first
  // read all of the tag's items.
  SqlConditions where = browseConditions(filter, TagCondition::PerItem);
  where.sql += " AND i.id IN (" + sqlPlaceholders(ids) + ")";
  // The id list is the last text in the WHERE, so its values must come after all the others.
  for (int64_t id : ids) where.args.emplace_back(id);
  return browseMatchingItems(db, where);
}

}  // namespace vt::stores
