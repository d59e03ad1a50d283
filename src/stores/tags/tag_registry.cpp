/*
 * Finds, adds, edits and recounts rows of vt_tags, with one SQL statement per call. Lookups of a
 * single tag report a missing row as an empty optional and keep errors for failed queries. No
 * function opens a transaction, so a caller that checks a key, locks a row, writes and recounts
 * has to hold those steps together itself. The inserts and updates leave the stored counts alone
 * until recountTag runs.
 */
#include "stores/tags/tag_registry.h"

#include <string>

#include "stores/shared/placeholders.h"
#include "stores/shared/row_count.h"
#include "stores/shared/row_fields.h"

namespace vt::stores {

using namespace vt::db;

Result<std::optional<RegisteredTag>> findTagByKey(SqlRunner& db, std::string_view key) {
  auto row = db.GetRowPrepared("SELECT id, status FROM vt_tags WHERE tag_key = ? LIMIT 1", {std::string(key)});
  if (!row) return std::unexpected(row.error());
  if (!*row) return std::optional<RegisteredTag>{};
  return std::optional<RegisteredTag>{
      RegisteredTag{intField(**row, "id"), static_cast<TagStatus>(intField(**row, "status"))}};
}

Result<std::set<std::string>> enabledTagKeys(SqlRunner& db, const std::set<std::string>& keys) {
  std::set<std::string> enabled;
  // MySQL rejects an empty IN (), so no keys must end here.
  if (keys.empty()) return enabled;
  SqlArgs args{static_cast<int64_t>(TagStatus::Active)};
  for (const std::string& key : keys) args.emplace_back(key);
  auto rows = db.GetAllPrepared(
      "SELECT tag_key FROM vt_tags WHERE status = ? AND tag_key IN (" + placeholders(keys.size()) + ")", args);
  if (!rows) return std::unexpected(rows.error());
  for (const Row& row : *rows) enabled.insert(textField(row, "tag_key"));
  return enabled;
}

// On a duplicate key the stored row keeps its name, status and creation time; LAST_INSERT_ID(id)
// makes MySQL report that row's id as the insert id. The returned tag may therefore be Active or
// Disabled rather than Pending.
Result<int64_t> registerPendingTag(SqlRunner& db, std::string_view name, std::string_view key, int64_t createdAt) {
  return db.InsertPrepared(
      "INSERT INTO vt_tags (name, tag_key, status, sort_order, created_at) VALUES (?,?,?,?,?) "
      "ON DUPLICATE KEY UPDATE id = LAST_INSERT_ID(id)",
      {std::string(name), std::string(key), static_cast<int64_t>(TagStatus::Pending), 0, createdAt});
}

namespace {

Result<std::optional<TagNaming>> naming(Result<std::optional<Row>> row) {
  if (!row) return std::unexpected(row.error());
  if (!*row) return std::optional<TagNaming>{};
  return std::optional<TagNaming>{
      TagNaming{intField(**row, "id"), textField(**row, "name"), textField(**row, "tag_key")}};
}

}  // namespace

Result<bool> tagKeyTaken(SqlRunner& db, std::string_view key, int64_t exceptID) {
  // A tag being edited must not collide with itself: if tag 7 alone holds the key, exceptID 7
  // gives false and exceptID 0 gives true.
  auto n = exceptID > 0 ? countRows(db, "SELECT COUNT(*) FROM vt_tags WHERE tag_key = ? AND id <> ?",
                                    {std::string(key), exceptID})
                        : countRows(db, "SELECT COUNT(*) FROM vt_tags WHERE tag_key = ?", {std::string(key)});
  if (!n) return std::unexpected(n.error());
  return *n > 0;
}

// Unlike registerPendingTag, this has no duplicate clause, so a key that is already registered
// makes the insert fail.
Result<int64_t> insertTag(SqlRunner& db, const TagFields& f, int64_t createdAt) {
  return db.InsertPrepared("INSERT INTO vt_tags (name, tag_key, status, sort_order, created_at) VALUES (?,?,?,?,?)",
                           {f.name, f.key, static_cast<int64_t>(f.status), f.sortOrder, createdAt});
}

Result<int64_t> updateTag(SqlRunner& db, int64_t tagID, const TagFields& f) {
  return db.UpdatePrepared("UPDATE vt_tags SET name = ?, tag_key = ?, status = ?, sort_order = ? WHERE id = ?",
                           {f.name, f.key, static_cast<int64_t>(f.status), f.sortOrder, tagID});
}

Result<int64_t> setTagStatus(SqlRunner& db, int64_t tagID, TagStatus status) {
  return db.UpdatePrepared("UPDATE vt_tags SET status = ? WHERE id = ?", {static_cast<int64_t>(status), tagID});
}

Result<std::optional<TagNaming>> readTagNaming(SqlRunner& db, int64_t tagID) {
  return naming(db.GetRowPrepared("SELECT id, name, tag_key FROM vt_tags WHERE id = ?", {tagID}));
}

// The lock needs an open transaction; under autocommit it ends with the statement.
Result<std::optional<TagNaming>> lockTagNaming(SqlRunner& db, int64_t tagID) {
  return naming(db.GetRowPrepared("SELECT id, name, tag_key FROM vt_tags WHERE id = ? LIMIT 1 FOR UPDATE", {tagID}));
}

// Both counts are computed afresh from the relation tables, so the call can be repeated and has to
// come after the relation changes it should reflect. DISTINCT counts an owner once even if it has
// several relation rows, and no match gives 0, not NULL. Rows of vt_item_tags are not counted.
Status recountTag(SqlRunner& db, int64_t tagID) {
  auto done = db.UpdatePrepared(
      "UPDATE vt_tags SET "
      "item_count = (SELECT COUNT(DISTINCT r.item_id) FROM vt_item_tag_rel r "
      "INNER JOIN vt_items i ON i.id = r.item_id AND i.status = 2 WHERE r.tag_id = ?), "
      "article_count = (SELECT COUNT(DISTINCT r.article_id) FROM vt_article_tag_rel r "
      "INNER JOIN vt_articles a ON a.id = r.article_id AND a.status = 2 WHERE r.tag_id = ?) "
      "WHERE id = ?",
      {tagID, tagID, tagID});
  if (!done) return std::unexpected(done.error());
  return {};
}

}  // namespace vt::stores
