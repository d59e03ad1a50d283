/*
 * Builds and runs one statement that finds published items by title or intro and returns them with
 * their first category and main language. The same text expressions serve the selected columns and
 * the LIKE tests, so an item is matched on the text that is shown for it. Dictionary names follow
 * their own English switch, which is independent of the locale used for the translation.
 */
#include "stores/items/item_search.h"

#include <string>

#include "stores/items/item_record.h"
#include "stores/shared/row_fields.h"

namespace vt::stores {

using namespace vt::db;

namespace {

// Matched texts: the translation when it is not blank, else the record's own text.
constexpr std::string_view kItemTitle = "IF(TRIM(IFNULL(li.title,'')) <> '', li.title, i.title)";
// Unlike the title, the item's own intro is also guarded against NULL, so the result is '' when
// neither text exists.
constexpr std::string_view kItemIntro = "IF(TRIM(IFNULL(li.intro,'')) <> '', li.intro, IFNULL(i.intro,''))";

// Gives a SQL expression, not a name. In English a NULL or blank name_en becomes NULL through
// NULLIF, and COALESCE then takes name_zh. The alias goes into the text unescaped, so pass a fixed
// one such as "c".
std::string dictName(std::string_view alias, bool english) {
  std::string a(alias);
  return english ? "COALESCE(NULLIF(TRIM(" + a + ".name_en),''), " + a + ".name_zh)" : a + ".name_zh";
}

}  // namespace

Result<std::vector<ItemSearchHit>> searchPublishedItems(SqlRunner& db, std::string_view locale,
                                                        std::string_view likePattern, int limit, bool englishNames) {
  const std::string title(kItemTitle), intro(kItemIntro);
  // The status goes into the text from the enum, so the statement stays the one that was tuned.
  const std::string published = std::to_string(code(ItemStatus::Published));
  // With title "Shop" translated as "Boutique" in the locale, the pattern "%Shop%" does not match
  // on the title, because the translation takes its place. The left join keeps items without a
  // translation. A disabled category is skipped and the next enabled one in dictionary order is
  // taken. The placeholders come in the order locale, title pattern, intro pattern, which is why
  // the pattern is bound twice; its % and _ act as wildcards.
  auto rows = db.GetAllPrepared(
      "SELECT i.id, " + title + " AS title, " + intro +
          " AS intro, i.published_at, i.download_count, i.access_mode, "
          "IFNULL((SELECT " +
          dictName("c", englishNames) +
          " FROM vt_item_categories ic INNER JOIN vt_dict_categories c "
          "ON c.id = ic.category_id AND c.status = 1 WHERE ic.item_id = i.id ORDER BY c.sort_order, c.id LIMIT 1), '') "
          "AS first_cat_name, "
          "IFNULL((SELECT " +
          dictName("l", englishNames) +
          " FROM vt_dict_code_langs l WHERE l.id = i.main_lang_id "
          "AND l.status = 1), '') AS main_lang_zh "
          "FROM vt_items i LEFT JOIN vt_item_i18n li ON li.item_id = i.id AND li.locale = ? "
          "WHERE i.status = " +
          published + " AND (" + title + " LIKE ? OR " + intro +
          " LIKE ?) ORDER BY i.published_at DESC, i.id DESC LIMIT " + std::to_string(limit),
      {locale, likePattern, likePattern});
  if (!rows) return std::unexpected(rows.error());
  std::vector<ItemSearchHit> out;
  out.reserve(rows->size());
  for (const Row& row : *rows) {
    // languageName is read from main_lang_zh, which holds the English name when englishNames is
    // set.
    out.push_back(ItemSearchHit{.id = intField(row, "id"),
                                .title = textField(row, "title"),
                                .intro = textField(row, "intro"),
                                .publishedAt = intField(row, "published_at"),
                                .downloadCount = intField(row, "download_count"),
                                .accessMode = intField(row, "access_mode"),
                                .firstCategoryName = textField(row, "first_cat_name"),
                                .languageName = textField(row, "main_lang_zh")});
  }
  return out;
}

}  // namespace vt::stores
