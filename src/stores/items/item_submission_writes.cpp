/*
 * Writes a submission in small steps on the caller's transaction: the item row, then its
 * categories, databases, screenshots, tags and files. A new item starts with insertPendingItem,
 * whose id the link writes need. An edit takes lockItemOwnership first, then updates the row, and
 * deletes the old links before adding new ones. Nothing here commits or rolls back, so after an
 * error the caller decides what happens to the earlier steps. Most steps report success or failure
 * without telling how many rows changed.
 */
#include "stores/items/item_submission_writes.h"

#include "db/convert.h"
#include "stores/items/item_record.h"

namespace vt::stores {

using namespace vt::db;

namespace {

// For ids where 0 means none: 0 and -1 become NULL, 7 stays 7.
Value nullUnlessPositive(int64_t id) { return id > 0 ? Value(id) : Value(); }
template <class T>
Value nullUnlessSet(const std::optional<T>& v) {
  // The test is for presence, not for the value, so a set 0 or "" is stored as it is.
  return v ? Value(*v) : Value();
}

// In the order of the column lists below.
SqlArgs contentArgs(const ItemContent& c) {
  // Values are matched to placeholders by position alone. The title is third here, so it fills the
  // third placeholder of the UPDATE and the fourth of the INSERT, where user_id comes first. A new
  // column has to go in at the same place here and in both statements.
  return {c.itemType,
          nullUnlessSet(c.codeKind),
          c.title,
          c.version,
          nullUnlessSet(c.author),
          c.mainLangID,
          c.licenseType,
          c.uiLang,
          c.codeDifficulty,
          nullUnlessSet(c.osID),
          c.intro,
          c.detailHTML,
          c.releaseLog,
          c.downloadURL,
          c.relatedURL,
          c.demoURL,
          nullUnlessSet(c.opensourceLicense),
          nullUnlessPositive(c.videoFileID),
          nullUnlessPositive(c.archiveFileID),
          nullUnlessPositive(c.coverFileID)};
}

// Drops the row count and keeps the error, so a statement that matched no row counts as success.
Status run(Result<int64_t> changed) {
  if (!changed) return std::unexpected(changed.error());
  return {};
}

}  // namespace

Result<int64_t> insertPendingItem(SqlRunner& tx, int64_t userID, const ItemContent& content, int64_t replacesItemID,
                                  int64_t now) {
  // The order is owner, the 20 content values, status, created_at, updated_at, replaces_item_id:
  // 25 values for the 25 placeholders below. The columns between them are literals in the
  // statement, so a new item starts free, unpublished, without counts and with the terms agreed.
  SqlArgs args{userID};
  for (Value& v : contentArgs(content)) args.push_back(std::move(v));
  args.push_back(code(ItemStatus::Pending));
  args.push_back(now);
  args.push_back(now);
  args.push_back(nullUnlessPositive(replacesItemID));
  return tx.InsertPrepared(
      "INSERT INTO vt_items (user_id, item_type, code_kind, title, version, author, main_lang_id, license_type, "
      "ui_lang, code_difficulty, os_id, intro, detail_html, release_log, download_url, related_url, demo_url, "
      "opensource_license, agree_terms, video_file_id, archive_file_id, cover_file_id, access_mode, price_cents, "
      "price_currency, like_count, dislike_count, status, is_recommend, download_count, published_at, reject_reason, "
      "audited_by, audited_at, created_at, updated_at, replaces_item_id) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, "
      "?, "
      "?, ?, ?, ?, ?, 1, ?, ?, ?, 0, 0, 'CNY', 0, 0, ?, 0, 0, 0, NULL, NULL, 0, ?, ?, ?)",
      args);
}

Result<std::optional<ItemOwnership>> lockItemOwnership(SqlRunner& tx, int64_t itemID) {
  // FOR UPDATE makes other transactions wait before they can change or lock this row, so the owner
  // and status read here still hold when the edit is written.
  auto row = tx.GetRowPrepared("SELECT id, user_id, status FROM vt_items WHERE id = ? LIMIT 1 FOR UPDATE", {itemID});
  if (!row) return std::unexpected(row.error());
  // The outer result tells whether the query worked, the inner one whether a row was found. An
  // absent item is therefore an empty value and not an error.
  if (!*row) return std::nullopt;
  return ItemOwnership{toInt64(rowColumn(**row, "user_id")), toInt64(rowColumn(**row, "status"))};
}

Status updateItemContentToPending(SqlRunner& tx, int64_t itemID, int64_t userID, const ItemContent& content,
                                  int64_t now) {
  SqlArgs args = contentArgs(content);
  // These four follow the content values, as the last placeholders of the UPDATE. The loop takes
  // copies because the elements of a braced list are const and cannot be moved from.
  for (Value v : {Value(code(ItemStatus::Pending)), Value(now), Value(itemID), Value(userID)}) {
    args.push_back(std::move(v));
  }
  // The user_id test leaves another user's item unchanged, yet that still returns success. Callers
  // learn about a wrong owner from lockItemOwnership, not from here.
  return run(tx.UpdatePrepared(
      "UPDATE vt_items SET item_type=?, code_kind=?, title=?, version=?, author=?, main_lang_id=?, license_type=?, "
      "ui_lang=?, code_difficulty=?, os_id=?, intro=?, detail_html=?, release_log=?, download_url=?, related_url=?, "
      "demo_url=?, opensource_license=?, agree_terms=1, video_file_id=?, archive_file_id=?, cover_file_id=?, "
      "status=?, reject_reason=NULL, updated_at=? WHERE id=? AND user_id=?",
      args, WriteNote::ofItem(itemID)));
}

// Deleting nothing is a success, so this also suits an item that has no links yet.
Status deleteItemCategories(SqlRunner& tx, int64_t itemID) {
  return run(
      tx.DeletePrepared("DELETE FROM vt_item_categories WHERE item_id = ?", {itemID}, WriteNote::ofItem(itemID)));
}

// Does not look for an existing link, so an edit has to clear the old ones first.
Status addItemCategory(SqlRunner& tx, int64_t itemID, int64_t categoryID) {
  return run(tx.InsertPrepared("INSERT INTO vt_item_categories (item_id, category_id) VALUES (?, ?)",
                               {itemID, categoryID}, WriteNote::ofItem(itemID)));
}

Status deleteItemDatabases(SqlRunner& tx, int64_t itemID) {
  return run(tx.DeletePrepared("DELETE FROM vt_item_databases WHERE item_id = ?", {itemID}, WriteNote::ofItem(itemID)));
}

Status addItemDatabase(SqlRunner& tx, int64_t itemID, int64_t databaseID) {
  return run(tx.InsertPrepared("INSERT INTO vt_item_databases (item_id, database_id) VALUES (?, ?)",
                               {itemID, databaseID}, WriteNote::ofItem(itemID)));
}

Status deleteItemScreenshots(SqlRunner& tx, int64_t itemID) {
  return run(
      tx.DeletePrepared("DELETE FROM vt_item_screenshots WHERE item_id = ?", {itemID}, WriteNote::ofItem(itemID)));
}

// Readers sort by sortOrder and then by row id, so screenshots given equal values appear in the
// order of their ids.
Status addItemScreenshot(SqlRunner& tx, int64_t itemID, int64_t fileID, int64_t sortOrder, int64_t now) {
  return run(tx.InsertPrepared(
      "INSERT INTO vt_item_screenshots (item_id, file_id, sort_order, created_at) VALUES (?, ?, ?, ?)",
      {itemID, fileID, sortOrder, now}, WriteNote::ofItem(itemID)));
}

Status deleteItemTagTexts(SqlRunner& tx, int64_t itemID) {
  return run(tx.DeletePrepared("DELETE FROM vt_item_tags WHERE item_id = ?", {itemID}, WriteNote::ofItem(itemID)));
}

// The key is stored as given; deriving it from the tag is up to the caller.
Status addItemTagText(SqlRunner& tx, int64_t itemID, const std::string& tag, const std::string& key) {
  return run(tx.InsertPrepared("INSERT INTO vt_item_tags (item_id, tag, tag_key) VALUES (?,?,?)", {itemID, tag, key},
                               WriteNote::ofItem(itemID)));
}

// Both NULL and 0 mean unbound. A file that is already bound or belongs to another user is left
// alone, and the call still succeeds.
Status bindUnboundFileToItem(SqlRunner& tx, int64_t fileID, int64_t itemID, int64_t userID) {
  return run(tx.UpdatePrepared(
      "UPDATE vt_item_files SET item_id = ? WHERE id = ? AND user_id = ? AND (item_id IS NULL OR item_id = 0)",
      {itemID, fileID, userID}));
}

}  // namespace vt::stores
