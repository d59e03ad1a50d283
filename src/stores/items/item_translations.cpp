/*
 * Reads an item's own texts and its copy in one locale, and stores such a copy. Both readers turn
 * rows into texts through the same helper and tell a missing row (an empty value) from a failed
 * query (an error). The source hash is stored and returned unchanged; comparing it with the
 * current texts is left to the caller.
 */
#include "stores/items/item_translations.h"

#include "db/convert.h"
#include "stores/items/item_record.h"

namespace vt::stores {

using namespace vt::db;

namespace {

// The row must come from a query that selects title, intro and detail_html under these names.
ItemTexts textsOf(const Row& row) {
  return {toString(rowColumn(row, "title")), toString(rowColumn(row, "intro")),
          toString(rowColumn(row, "detail_html"))};
}

}  // namespace

Result<std::optional<ItemTexts>> itemTexts(SqlRunner& db, int64_t itemID) {
  auto row = db.GetRowPrepared("SELECT title, intro, detail_html FROM vt_items WHERE id = ?", {itemID});
  if (!row) return std::unexpected(row.error());
  if (!*row) return std::nullopt;
  return textsOf(**row);
}

Result<std::optional<ItemTranslation>> itemTranslation(SqlRunner& db, int64_t itemID, std::string_view locale) {
  auto row = db.GetRowPrepared(
      "SELECT title, intro, detail_html, source_hash FROM vt_item_i18n WHERE item_id = ? AND locale = ?",
      {itemID, locale});
  if (!row) return std::unexpected(row.error());
  if (!*row) return std::nullopt;
  return ItemTranslation{textsOf(**row), toString(rowColumn(**row, "source_hash"))};
}

Status saveItemTranslation(SqlRunner& db, int64_t itemID, std::string_view locale, const ItemTranslation& t,
                           int64_t at) {
  // Replacing relies on a unique key over item_id and locale; without one, a second save would add
  // a second row. Texts and hash change in one statement, so a reader never sees new texts with an
  // old hash. The row count is ignored, since MySQL counts an insert and a replacement
  // differently.
  auto saved = db.UpdatePrepared(
      "INSERT INTO vt_item_i18n (item_id, locale, title, intro, detail_html, source_hash, updated_at) "
      "VALUES (?, ?, ?, ?, ?, ?, ?) ON DUPLICATE KEY UPDATE title = VALUES(title), intro = VALUES(intro), "
      "detail_html = VALUES(detail_html), source_hash = VALUES(source_hash), updated_at = VALUES(updated_at)",
      {itemID, locale, t.texts.title, t.texts.intro, t.texts.detailHTML, t.sourceHash, at});
  if (!saved) return std::unexpected(saved.error());
  return {};
}

}  // namespace vt::stores
