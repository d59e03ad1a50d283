/*
 * Reads and changes which tags items and articles carry, over two relation tables that point at
 * vt_tags by id and the older vt_item_tags, which holds a name and key per item. A TagOwner picks
 * the item or article table; item relations also store a name, article relations do not. The reads
 * feed their rows through one label mapper, while merges, moves and deletions run as ordered lists
 * of statements. No transaction is opened here, so callers must supply one where several
 * statements have to succeed or fail together. Stored tag counts are not updated either.
 */
#include "stores/tags/tag_relations.h"

#include <initializer_list>

#include "stores/shared/row_count.h"
#include "stores/shared/row_fields.h"
#include "stores/sql_text.h"

namespace vt::stores {

using namespace vt::db;

namespace {

// Takes the query's Result directly, so callers can wrap the query call and a failure passes
// straight through. tagColumn names the column that holds the shown name, as the queries alias it
// differently. Queries for a single owner select no owner column, so TagLabel::owner carries no
// information there.
Result<std::vector<TagLabel>> labels(Result<std::vector<Row>> rows, std::string_view tagColumn) {
  if (!rows) return std::unexpected(rows.error());
  std::vector<TagLabel> out;
  out.reserve(rows->size());
  for (const Row& row : *rows) {
    out.push_back({intField(row, "owner"), textField(row, tagColumn), textField(row, "tag_key")});
  }
  return out;
}

// One argument per id in the order given, to pair with sqlPlaceholders over the same span.
SqlArgs idArgs(std::span<const int64_t> ids) { return SqlArgs(ids.begin(), ids.end()); }

// The head must end with the column to test, such as "WHERE r.item_id", and its SELECT must expose
// owner and tag_key for the ORDER BY. The ids must not be empty, as IN () is a syntax error in
// MySQL.
std::string orderedByOwner(std::string_view head, std::span<const int64_t> ids) {
  return std::string(head) + " IN (" + sqlPlaceholders(ids) + ") ORDER BY owner ASC, tag_key ASC";
}

// Drops the row count, so a statement that matches no row still succeeds.
Status runTagStatement(SqlRunner& db, std::string_view sql, const SqlArgs& args) {
  auto r = db.UpdatePrepared(sql, args);
  if (!r) return std::unexpected(r.error());
  return {};
}

// Runs the statements in list order and stops at the first failure. Those already run are not
// undone here, so the caller's transaction has to roll them back.
Status runAll(SqlRunner& db, std::initializer_list<std::pair<std::string_view, SqlArgs>> statements) {
  for (const auto& [sql, args] : statements) {
    if (Status st = runTagStatement(db, sql, args); !st) return st;
  }
  return {};
}

}  // namespace

Result<bool> tagRelationExists(SqlRunner& db, TagOwner owner, int64_t ownerID, int64_t tagID) {
  auto n =
      owner == TagOwner::Item
          ? countRows(db, "SELECT COUNT(*) FROM vt_item_tag_rel WHERE item_id = ? AND tag_id = ?", {ownerID, tagID})
          : countRows(db, "SELECT COUNT(*) FROM vt_article_tag_rel WHERE article_id = ? AND tag_id = ?",
                      {ownerID, tagID});
  if (!n) return std::unexpected(n.error());
  return *n > 0;
}

Status renameItemTagRelations(SqlRunner& db, int64_t tagID, std::string_view name) {
  return runTagStatement(db, "UPDATE vt_item_tag_rel SET tag = ? WHERE tag_id = ?", {std::string(name), tagID});
}

// The existence test is part of the INSERT, which is why the item and key are bound twice. If the
// item already has the key, no row is inserted, its old name stays and the call succeeds.
Status insertLegacyItemTag(SqlRunner& db, int64_t itemID, std::string_view name, std::string_view key) {
  auto r = db.InsertPrepared(
      "INSERT INTO vt_item_tags (item_id, tag, tag_key) SELECT ?, ?, ? FROM DUAL "
      "WHERE NOT EXISTS (SELECT 1 FROM vt_item_tags WHERE item_id = ? AND tag_key = ?)",
      {itemID, std::string(name), std::string(key), itemID, std::string(key)}, WriteNote::ofItem(itemID));
  if (!r) return std::unexpected(r.error());
  return {};
}

Status moveLegacyItemTags(SqlRunner& db, std::string_view oldKey, std::string_view newKey, std::string_view newName) {
  // With equal keys the DELETE below would join each row to itself and remove all rows of the key.
  // An empty old key would sweep up rows that have no key.
  if (oldKey.empty() || oldKey == newKey) return {};
  // The DELETE must come first. If item 5 has rows for both keys and item 6 only for the old one,
  // item 5 loses its old row and keeps the new one as it was, then the UPDATE gives item 6 the new
  // key and name. In the other order item 5 would end up with two rows for the new key.
  return runAll(
      db, {
              {"DELETE o FROM vt_item_tags o INNER JOIN vt_item_tags n ON n.item_id = o.item_id AND n.tag_key = ? "
               "WHERE o.tag_key = ?",
               {std::string(newKey), std::string(oldKey)}},
              {"UPDATE vt_item_tags SET tag_key = ?, tag = ? WHERE tag_key = ?",
               {std::string(newKey), std::string(newName), std::string(oldKey)}},
          });
}

// For each relation table, owners that already hold `to` lose their `from` row before the
// remaining rows are repointed, so no owner gets the target twice. The tag row goes last, once
// nothing refers to it. The two ids must differ: with equal ids the self-joins would match each
// relation and delete it, and then the tag. The counts of `to` stay stale until recountTag runs.
Status mergeTagInto(SqlRunner& db, int64_t from, int64_t to, std::string_view targetName) {
  return runAll(
      db, {
              {"DELETE s FROM vt_item_tag_rel s INNER JOIN vt_item_tag_rel d ON d.item_id = s.item_id AND d.tag_id = ? "
               "WHERE s.tag_id = ?",
               {to, from}},
              {"UPDATE vt_item_tag_rel SET tag_id = ?, tag = ? WHERE tag_id = ?", {to, std::string(targetName), from}},
              {"DELETE s FROM vt_article_tag_rel s INNER JOIN vt_article_tag_rel d "
               "ON d.article_id = s.article_id AND d.tag_id = ? WHERE s.tag_id = ?",
               {to, from}},
              {"UPDATE vt_article_tag_rel SET tag_id = ? WHERE tag_id = ?", {to, from}},
              {"DELETE FROM vt_tags WHERE id = ?", {from}},
          });
}

// The relations go before the tag row they point to. Legacy rows are matched by key alone and
// nothing checks that the key belongs to tagID, so the caller must pass the tag's own key. The
// test against '' keeps a blank key from deleting the legacy rows without a key.
Status deleteTagWithRelations(SqlRunner& db, int64_t tagID, std::string_view key) {
  return runAll(db, {
                        {"DELETE FROM vt_item_tag_rel WHERE tag_id = ?", {tagID}},
                        {"DELETE FROM vt_article_tag_rel WHERE tag_id = ?", {tagID}},
                        {"DELETE FROM vt_item_tags WHERE tag_key = ? AND tag_key <> ''", {std::string(key)}},
                        {"DELETE FROM vt_tags WHERE id = ?", {tagID}},
                    });
}

// Both branches return the same three columns: a NULL item name becomes '', and articles get a
// constant '' because their table stores no name.
Result<std::vector<TagRelationRow>> tagRelationRows(SqlRunner& db, TagOwner owner, int64_t ownerID) {
  auto rows = owner == TagOwner::Item
                  ? db.GetAllPrepared(
                        "SELECT id, tag_id, COALESCE(tag, '') AS name FROM vt_item_tag_rel "
                        "WHERE item_id = ? ORDER BY id",
                        {ownerID})
                  : db.GetAllPrepared(
                        "SELECT id, tag_id, '' AS name FROM vt_article_tag_rel WHERE article_id = ? "
                        "ORDER BY id",
                        {ownerID});
  if (!rows) return std::unexpected(rows.error());
  std::vector<TagRelationRow> out;
  out.reserve(rows->size());
  for (const Row& row : *rows) out.push_back({intField(row, "id"), intField(row, "tag_id"), textField(row, "name")});
  return out;
}

Status deleteTagRelationRows(SqlRunner& db, TagOwner owner, int64_t ownerID, std::span<const int64_t> rowIDs) {
  if (rowIDs.empty()) return {};
  // The table name is one of two literals, so it can be joined into the SQL; the ids are still
  // bound as arguments.
  const std::string table = owner == TagOwner::Item ? "vt_item_tag_rel" : "vt_article_tag_rel";
  // The row ids alone select what is deleted. ownerID goes into the write note for items and does
  // not narrow the DELETE, so the ids must come from this owner's relations.
  auto r = db.DeletePrepared("DELETE FROM " + table + " WHERE id IN (" + sqlPlaceholders(rowIDs) + ")", idArgs(rowIDs),
                             owner == TagOwner::Item ? WriteNote::ofItem(ownerID) : WriteNote{});
  if (!r) return std::unexpected(r.error());
  return {};
}

Status renameItemTagRelation(SqlRunner& db, int64_t itemID, int64_t rowID, std::string_view name) {
  auto r = db.UpdatePrepared("UPDATE vt_item_tag_rel SET tag = ? WHERE id = ?", {std::string(name), rowID},
                             WriteNote::ofItem(itemID));
  if (!r) return std::unexpected(r.error());
  return {};
}

// For an article the name is ignored. Nothing here looks for an existing relation first;
// tagRelationExists answers that.
Status insertTagRelation(SqlRunner& db, TagOwner owner, int64_t ownerID, int64_t tagID, std::string_view name) {
  auto r =
      owner == TagOwner::Item
          ? db.InsertPrepared("INSERT INTO vt_item_tag_rel (item_id, tag_id, tag) VALUES (?,?,?)",
                              {ownerID, tagID, std::string(name)}, WriteNote::ofItem(ownerID))
          : db.InsertPrepared("INSERT INTO vt_article_tag_rel (article_id, tag_id) VALUES (?,?)", {ownerID, tagID});
  if (!r) return std::unexpected(r.error());
  return {};
}

Result<std::vector<TagLabel>> listTagRelations(SqlRunner& db, TagOwner owner, int64_t ownerID) {
  // COALESCE falls back to the registry name when the stored one is NULL, not when it is an empty
  // string. The inner join leaves out relations whose tag row is gone.
  if (owner == TagOwner::Item) {
    return labels(
        db.GetAllPrepared("SELECT COALESCE(r.tag, g.name) AS tag, g.tag_key AS tag_key FROM vt_item_tag_rel r "
                          "INNER JOIN vt_tags g ON g.id = r.tag_id WHERE r.item_id = ? ORDER BY g.tag_key ASC",
                          {ownerID}),
        "tag");
  }
  return labels(
      db.GetAllPrepared("SELECT g.name AS name, g.tag_key AS tag_key FROM vt_article_tag_rel r "
                        "INNER JOIN vt_tags g ON g.id = r.tag_id WHERE r.article_id = ? ORDER BY g.tag_key ASC",
                        {ownerID}),
      "name");
}

Result<std::vector<TagLabel>> listLegacyItemTags(SqlRunner& db, int64_t itemID) {
  return labels(
      db.GetAllPrepared("SELECT tag, tag_key FROM vt_item_tags WHERE item_id = ? ORDER BY tag_key ASC", {itemID}),
      "tag");
}

Result<bool> tagOwnerExists(SqlRunner& db, TagOwner owner, int64_t ownerID) {
  auto found = countRows(db,
                         owner == TagOwner::Item ? "SELECT COUNT(*) FROM vt_items WHERE id = ?"
                                                 : "SELECT COUNT(*) FROM vt_articles WHERE id = ?",
                         {ownerID});
  if (!found) return std::unexpected(found.error());
  return *found > 0;
}

Result<std::string> legacyTagNameOfKey(SqlRunner& db, std::string_view key) {
  // MIN without GROUP BY yields one row even when nothing matches, with NULL as its value, and it
  // makes the choice among differing names repeatable.
  auto name = db.GetOnePrepared("SELECT MIN(tag) AS t FROM vt_item_tags WHERE tag_key = ? LIMIT 1", {std::string(key)});
  if (!name) return std::unexpected(name.error());
  return toString(*name);
}

Result<std::vector<TagLabel>> listTagRelationsOf(SqlRunner& db, TagOwner owner, std::span<const int64_t> ownerIDs) {
  if (ownerIDs.empty()) return std::vector<TagLabel>{};
  if (owner == TagOwner::Article) {
    return labels(db.GetAllPrepared(orderedByOwner("SELECT r.article_id AS owner, g.name AS tag, g.tag_key AS tag_key "
                                                   "FROM vt_article_tag_rel r "
                                                   "INNER JOIN vt_tags g ON g.id = r.tag_id WHERE r.article_id",
                                                   ownerIDs),
                                    idArgs(ownerIDs)),
                  "tag");
  }
  // Unlike the article query above, this one prefers the name stored with the relation over the
  // registry name.
  return labels(db.GetAllPrepared(orderedByOwner("SELECT r.item_id AS owner, COALESCE(r.tag, g.name) AS tag, "
                                                 "g.tag_key AS tag_key "
                                                 "FROM vt_item_tag_rel r INNER JOIN vt_tags g ON g.id = r.tag_id "
                                                 "WHERE r.item_id",
                                                 ownerIDs),
                                  idArgs(ownerIDs)),
                "tag");
}

Result<std::vector<TagLabel>> listLegacyItemTagsOf(SqlRunner& db, std::span<const int64_t> itemIDs) {
  if (itemIDs.empty()) return std::vector<TagLabel>{};
  return labels(db.GetAllPrepared(
                    orderedByOwner("SELECT item_id AS owner, tag, tag_key FROM vt_item_tags WHERE item_id", itemIDs),
                    idArgs(itemIDs)),
                "tag");
}

Result<std::vector<std::pair<std::string, int64_t>>> countPublishedItemsByTagKeys(
    SqlRunner& db, const std::vector<std::string>& keys) {
  std::vector<std::pair<std::string, int64_t>> out;
  if (keys.empty()) return out;
  std::string placeholders;
  SqlArgs args;
  for (const std::string& key : keys) {
    // The first key adds "?" and each later one ",?", so three keys give "?,?,?".
    placeholders += placeholders.empty() ? "?" : ",?";
    args.emplace_back(key);
  }
  // DISTINCT counts an item once per key even if it has duplicate rows. A key without published
  // items forms no group, so callers must treat a missing key as zero.
  auto rows = db.GetAllPrepared(
      "SELECT t.tag_key AS k, COUNT(DISTINCT t.item_id) AS c FROM vt_item_tags t "
      "INNER JOIN vt_items i ON i.id = t.item_id AND i.status = 2 WHERE t.tag_key IN (" +
          placeholders + ") GROUP BY t.tag_key",
      args);
  if (!rows) return std::unexpected(rows.error());
  for (const Row& row : *rows) out.emplace_back(textField(row, "k"), intField(row, "c"));
  return out;
}

}  // namespace vt::stores
