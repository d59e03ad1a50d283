#include "services/item_delete/item_delete.h"

#include <ctime>
#include <set>

#include "db/convert.h"
#include "db/transaction.h"
#include "platform/base/log.h"
#include "services/item_files/object_leftovers.h"
#include "services/item_files/row_field.h"
#include "services/records/catalogue_changes.h"
#include "stores/items/item_lineage.h"
#include "services/storage/r2_object_store.h"

namespace vt {

namespace {

constexpr size_t kMaxPurgeKeyBytes = 512;

// Rows hanging on the item, children before parents; each statement takes the item id.
constexpr const char* kItemRowDeletes[] = {
    "DELETE r FROM vt_item_reports r INNER JOIN vt_item_comments ic ON r.comment_id = ic.id WHERE ic.item_id = ?",
    "DELETE FROM vt_item_reports WHERE item_id = ?",
    "DELETE lg FROM vt_comment_like_guests lg INNER JOIN vt_item_comments ic ON ic.id = lg.comment_id WHERE ic.item_id = ?",
    "DELETE dg FROM vt_comment_dislike_guests dg INNER JOIN vt_item_comments ic ON ic.id = dg.comment_id "
    "WHERE ic.item_id = ?",
    "DELETE cl FROM vt_comment_likes cl INNER JOIN vt_item_comments ic ON ic.id = cl.comment_id WHERE ic.item_id = ?",
    "DELETE cd FROM vt_comment_dislikes cd INNER JOIN vt_item_comments ic ON ic.id = cd.comment_id WHERE ic.item_id = ?",
    "DELETE FROM vt_item_comments WHERE item_id = ?",
    "DELETE FROM vt_item_favorites WHERE item_id = ?",
    "DELETE FROM vt_item_likes WHERE item_id = ?",
    "DELETE FROM vt_item_dislikes WHERE item_id = ?",
    "DELETE FROM vt_item_like_guests WHERE item_id = ?",
    "DELETE FROM vt_item_dislike_guests WHERE item_id = ?",
    "DELETE FROM vt_download_logs WHERE item_id = ?",
    "DELETE FROM vt_orders WHERE item_id = ?",
    "DELETE FROM vt_item_download_rows WHERE item_id = ?",
    "DELETE FROM vt_item_databases WHERE item_id = ?",
    "DELETE FROM vt_item_categories WHERE item_id = ?",
    "DELETE FROM vt_item_tags WHERE item_id = ?",
    "DELETE FROM vt_item_tag_rel WHERE item_id = ?",
    "DELETE FROM vt_item_screenshots WHERE item_id = ?",
};

// Files not deleted with the item stay as uploads of their owner, bound to no item.
constexpr const char* kDetachItemFiles = "UPDATE vt_item_files SET item_id = NULL WHERE item_id = ?";

constexpr const char* kItemLastDeletes[] = {
    "DELETE FROM vt_item_embeddings WHERE item_id = ?",
    "DELETE FROM vt_item_i18n WHERE item_id = ?",
    "DELETE FROM vt_items WHERE id = ?",
};

Status exec(SqlRunner& tx, const char* sql, int64_t id) {
  if (auto r = tx.UpdatePrepared(sql, {id}); !r) return std::unexpected(r.error());
  return {};
}

// The key as the purge sends it, or empty when it may not be sent.
std::string purgeKey(const Value& stored) {
  std::string key = SanitizeR2ObjectKey(toString(stored));
  if (key.size() > kMaxPurgeKeyBytes || key.find("..") != std::string::npos) return "";
  return key;
}

// Whether anything but this item uses the file: another item's row (its binding, archive,
// cover or video), another item's download row or screenshot, or an article.
Result<bool> fileUsedElsewhere(SqlRunner& db, int64_t fileID, int64_t itemID) {
  auto used = db.GetOnePrepared(
      "SELECT (SELECT COUNT(*) FROM vt_item_files WHERE id = ? AND ((item_id IS NOT NULL AND item_id <> ?) OR "
      "(article_id IS NOT NULL AND article_id > 0))) + "
      "(SELECT COUNT(*) FROM vt_items WHERE archive_file_id = ? AND id <> ?) + "
      "(SELECT COUNT(*) FROM vt_items WHERE cover_file_id = ? AND id <> ?) + "
      "(SELECT COUNT(*) FROM vt_items WHERE video_file_id = ? AND id <> ?) + "
      "(SELECT COUNT(*) FROM vt_item_download_rows WHERE file_id = ? AND item_id <> ?) + "
      "(SELECT COUNT(*) FROM vt_item_screenshots WHERE file_id = ? AND item_id <> ?) AS c",
      {fileID, itemID, fileID, itemID, fileID, itemID, fileID, itemID, fileID, itemID, fileID, itemID});
  if (!used) return std::unexpected(used.error());
  return toInt64(*used) > 0;
}

class PurgeCollector {
 public:
  PurgeCollector(SqlRunner& db, int64_t itemID) : db_(db), itemID_(itemID) {}

  Status add(int64_t fileID, const Value& objectKey) {
    if (fileID < 1 || !seenFiles_.insert(fileID).second) return {};
    auto elsewhere = fileUsedElsewhere(db_, fileID, itemID_);
    if (!elsewhere) return std::unexpected(elsewhere.error());
    if (*elsewhere) return {};
    targets_.fileIDs.push_back(fileID);
    if (std::string key = purgeKey(objectKey); !key.empty() && seenKeys_.insert(key).second) {
      targets_.objectKeys.push_back(std::move(key));
    }
    return {};
  }

  // A file named by the item's columns or rows: added when its row exists.
  Status addByID(int64_t fileID) {
    if (fileID < 1 || seenFiles_.contains(fileID)) return {};
    auto row = db_.GetRowPrepared("SELECT id, object_key FROM vt_item_files WHERE id = ?", {fileID});
    if (!row) return std::unexpected(row.error());
    if (!*row) return {};
    return add(fileID, rowField(**row, "object_key"));
  }

  ItemFilePurgeTargets take() { return std::move(targets_); }

 private:
  SqlRunner& db_;
  int64_t itemID_;
  std::set<int64_t> seenFiles_;
  std::set<std::string> seenKeys_;
  ItemFilePurgeTargets targets_;
};

Status addReferencedFiles(SqlRunner& db, PurgeCollector& collector, int64_t itemID) {
  auto item = db.GetRowPrepared("SELECT archive_file_id, cover_file_id, video_file_id FROM vt_items WHERE id = ?",
                                {itemID});
  if (!item) return std::unexpected(item.error());
  if (*item) {
    for (const char* column : {"archive_file_id", "cover_file_id", "video_file_id"}) {
      if (auto st = collector.addByID(toInt64(rowField(**item, column))); !st) return st;
    }
  }
  for (const char* sql : {"SELECT file_id FROM vt_item_download_rows WHERE item_id = ? AND file_id IS NOT NULL "
                          "ORDER BY sort_order, id",
                          "SELECT file_id FROM vt_item_screenshots WHERE item_id = ? ORDER BY sort_order, id"}) {
    auto rows = db.GetAllPrepared(sql, {itemID});
    if (!rows) return std::unexpected(rows.error());
    for (const Row& row : *rows) {
      if (auto st = collector.addByID(toInt64(rowField(row, "file_id"))); !st) return st;
    }
  }
  return {};
}

// Begin, choose the files to delete, cascade, commit; rolled back on every other way out.
std::expected<void, ItemDeleteFailure> runItemDeletion(
    Database& db, int64_t itemID, const std::function<Result<std::vector<int64_t>>(Transaction&)>& filesToDelete) {
  auto tx = Transaction::Begin(db);
  if (!tx) return std::unexpected(ItemDeleteFailure{ItemDeleteStep::Begin, tx.error()});
  auto files = filesToDelete(**tx);
  if (!files) return std::unexpected(ItemDeleteFailure{ItemDeleteStep::Collect, files.error()});
  if (auto st = deleteUserItemCascadeTx(**tx, itemID, *files); !st) {
    return std::unexpected(ItemDeleteFailure{ItemDeleteStep::Cascade, st.error()});
  }
  if (auto st = (*tx)->Commit(); !st) return std::unexpected(ItemDeleteFailure{ItemDeleteStep::Commit, st.error()});
  noteCatalogueWrite();
  return {};
}

}  // namespace

Status deleteUserItemCascadeTx(SqlRunner& tx, int64_t itemID, const std::vector<int64_t>& fileIDs) {
  // Newer versions of the item now replace what it replaced and keep the files they still name.
  if (auto released = stores::releaseItemFromVersionsTx(tx, itemID); !released) return std::unexpected(released.error());
  for (const char* sql : kItemRowDeletes) {
    if (auto st = exec(tx, sql, itemID); !st) return st;
  }
  std::set<int64_t> handled;
  for (int64_t fileID : fileIDs) {
    if (fileID < 1 || !handled.insert(fileID).second) continue;
    if (auto st = exec(tx, "DELETE FROM vt_item_archive_entries WHERE file_id = ?", fileID); !st) return st;
    if (auto st = exec(tx, "DELETE FROM vt_item_files WHERE id = ?", fileID); !st) return st;
  }
  if (auto st = exec(tx, kDetachItemFiles, itemID); !st) return st;
  for (const char* sql : kItemLastDeletes) {
    if (auto st = exec(tx, sql, itemID); !st) return st;
  }
  return {};
}

std::expected<void, ItemDeleteFailure> deleteItemInTransaction(Database& db, int64_t itemID,
                                                               const std::vector<int64_t>& fileIDs) {
  return runItemDeletion(db, itemID, [&](Transaction&) -> Result<std::vector<int64_t>> { return fileIDs; });
}

Result<ItemFilePurgeTargets> collectItemFilePurgeTargets(SqlRunner& db, int64_t itemID) {
  if (itemID < 1) return fail("bad item id");
  PurgeCollector collector(db, itemID);
  auto bound = db.GetAllPrepared("SELECT id, object_key FROM vt_item_files WHERE item_id = ? ORDER BY id", {itemID});
  if (!bound) return std::unexpected(bound.error());
  for (const Row& row : *bound) {
    if (auto st = collector.add(toInt64(rowField(row, "id")), rowField(row, "object_key")); !st) {
      return std::unexpected(st.error());
    }
  }
  if (auto st = addReferencedFiles(db, collector, itemID); !st) return std::unexpected(st.error());
  return collector.take();
}

std::expected<ItemFilesDeleted, ItemDeleteFailure> deleteItemWithFiles(Database& db, int64_t itemID,
                                                                       const ObjectKeyPurge& purge) {
  ItemFilesDeleted done;
  // Collected inside the transaction, so the files are the ones its statements see.
  auto deleted = runItemDeletion(db, itemID, [&](Transaction& tx) -> Result<std::vector<int64_t>> {
    auto targets = collectItemFilePurgeTargets(tx, itemID);
    if (!targets) return std::unexpected(targets.error());
    done.targets = std::move(*targets);
    return done.targets.fileIDs;
  });
  if (!deleted) return std::unexpected(deleted.error());
  if (done.targets.objectKeys.empty() || !purge) return done;
  done.purged = purge(done.targets.objectKeys);
  if (!done.purged) {
    // The rows are gone; only the record lets a later sweep find the objects again. Keys the
    // store did delete before it failed cost the sweep one request each.
    Status recorded = recordObjectLeftovers(db, done.targets.objectKeys, done.purged.error().message,
                                            static_cast<int64_t>(std::time(nullptr)));
    if (!recorded) {
      logf("[item delete] item_id=%lld leftover objects not recorded: %s", static_cast<long long>(itemID),
           recorded.error().message.c_str());
    }
  }
  return done;
}

}  // namespace vt
