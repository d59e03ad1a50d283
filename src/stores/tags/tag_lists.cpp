/*
 * Reads tags from vt_tags and per-item tag rows from vt_item_tags, without writing. The registry
 * readers select different columns but share one row mapper, so the fields that carry data depend
 * on the function called. The two readers of published rows share one SELECT and one row-by-row
 * reader, and differ in whether a list of item ids narrows the result. A failed query returns the
 * runner's error.
 */
#include "stores/tags/tag_lists.h"

#include "stores/items/item_record.h"
#include "stores/shared/row_fields.h"
#include "stores/sql_text.h"

namespace vt::stores {

using namespace vt::db;

namespace {

// Queries with different column lists share this mapping, so it relies on the field helpers
// accepting a column that was not selected. A new TagEntry field needs its column in each SELECT
// whose callers use it.
TagEntry entry(const Row& row) {
  return TagEntry{intField(row, "id"),
                  textField(row, "name"),
                  textField(row, "tag_key"),
                  static_cast<TagStatus>(intField(row, "status")),
                  intField(row, "sort_order"),
                  intField(row, "item_count"),
                  intField(row, "article_count"),
                  intField(row, "created_at")};
}

}  // namespace

Result<std::vector<TagEntry>> listTagsForAdmin(SqlRunner& db, std::string_view likePattern,
                                               std::optional<TagStatus> status, int64_t limit) {
  // The always true condition lets either filter below append itself with AND, whether or not the
  // other is present.
  std::string where = " WHERE 1 = 1";
  SqlArgs args;
  if (!likePattern.empty()) {
    where += " AND (name LIKE ? OR tag_key LIKE ?)";
    args.emplace_back(std::string(likePattern));
    args.emplace_back(std::string(likePattern));
  }
  if (status) {
    where += " AND status = ?";
    args.emplace_back(static_cast<int64_t>(*status));
  }
  // Bound last because LIMIT holds the last placeholder of the statement.
  args.emplace_back(limit);
  // The status sorts by its number, so Pending (2) comes before Active (1) and Disabled (0); the
  // id settles ties and keeps the order stable.
  auto rows = db.GetAllPrepared(
      "SELECT id, name, tag_key, status, sort_order, item_count, article_count, created_at FROM vt_tags" + where +
          " ORDER BY status DESC, sort_order ASC, item_count + article_count DESC, id ASC LIMIT ?",
      args);
  if (!rows) return std::unexpected(rows.error());
  std::vector<TagEntry> out;
  out.reserve(rows->size());
  for (const Row& row : *rows) out.push_back(entry(row));
  return out;
}

Result<std::optional<TagEntry>> readTagByKey(SqlRunner& db, std::string_view key) {
  auto row = db.GetRowPrepared(
      "SELECT id, name, status, item_count, article_count FROM vt_tags WHERE tag_key = ? LIMIT 1", {std::string(key)});
  if (!row) return std::unexpected(row.error());
  if (!*row) return std::optional<TagEntry>{};
  TagEntry tag = entry(**row);
  // The query does not select tag_key, so the key is filled in from the argument.
  tag.key = std::string(key);
  return std::optional<TagEntry>{std::move(tag)};
}

Result<std::vector<TagEntry>> listArticleTagCloud(SqlRunner& db, int64_t limit) {
  auto rows = db.GetAllPrepared(
      "SELECT tag_key, name, article_count FROM vt_tags WHERE status = 1 AND article_count > 0 "
      "ORDER BY article_count DESC, tag_key ASC LIMIT ?",
      {limit});
  if (!rows) return std::unexpected(rows.error());
  std::vector<TagEntry> out;
  out.reserve(rows->size());
  for (const Row& row : *rows) out.push_back(entry(row));
  return out;
}

namespace {

constexpr const char* kPublishedTagRows =
    "SELECT t.item_id AS item_id, t.tag_key AS tag_key, t.tag AS tag FROM vt_item_tags t "
    "INNER JOIN vt_items i ON i.id = t.item_id AND i.status = ?";

// Every published item's tags: read row by row, as the rows of the whole catalogue are many.
Result<std::vector<PublishedTagRow>> publishedTagRows(SqlRunner& db, const std::string& sql, const SqlArgs& args) {
  std::vector<PublishedTagRow> out;
  // Cells are read by position, so they must follow the order of the SELECT list: item_id,
  // tag_key, tag.
  auto read = db.EachRowPrepared(sql, args, [&out](std::vector<Value>& cells) {
    out.push_back({toInt64(cells[0]), toString(cells[1]), toString(cells[2])});
  });
  if (!read) return std::unexpected(read.error());
  return out;
}

}  // namespace

Result<std::vector<PublishedTagRow>> listPublishedTagRows(SqlRunner& db) {
  return publishedTagRows(db, kPublishedTagRows, {code(ItemStatus::Published)});
}

Result<std::vector<PublishedTagRow>> listPublishedTagRowsOf(SqlRunner& db, std::span<const int64_t> itemIDs) {
  // An empty list would build IN (), which MySQL rejects.
  if (itemIDs.empty()) return std::vector<PublishedTagRow>{};
  // The status placeholder sits in the join, ahead of the WHERE clause, so its value must come
  // before the ids.
  SqlArgs args{code(ItemStatus::Published)};
  for (int64_t id : itemIDs) args.emplace_back(id);
  return publishedTagRows(db, std::string(kPublishedTagRows) + " WHERE t.item_id IN (" + sqlPlaceholders(itemIDs) + ")",
                          args);
}

}  // namespace vt::stores
