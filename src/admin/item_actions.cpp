#include "admin/item_actions.h"

#include <ctime>

#include "db/convert.h"
#include "core/i18n/translate.h"
#include "platform/base/format.h"
#include "services/admin/admin_action_log.h"
#include "services/archive_index/archive_index_state.h"
#include "services/records/catalogue_changes.h"

namespace vt {

namespace {

constexpr int64_t kPublished = 2;
constexpr int64_t kOffline = 4;

std::string msg(std::string_view key) { return T("handlers.admin_items." + std::string(key)); }
std::unexpected<Error> refuse(std::string_view key) { return fail(msg(key)); }
int64_t now() { return static_cast<int64_t>(std::time(nullptr)); }
long long ll(int64_t v) { return static_cast<long long>(v); }

void logItemAction(Database& db, const SessionUser& admin, std::string_view action, const std::string& content,
                   const http::Request& req) {
  writeAdminLog(&db, admin.ID, action, "items", content, &req);
}

// The item's archive: its own, else the file of its first download row that has one.
int64_t archiveToIndex(Database& db, int64_t itemID) {
  auto own = db.GetOnePrepared("SELECT archive_file_id FROM vt_items WHERE id = ?", {itemID});
  if (own && toInt64(*own) > 0) return toInt64(*own);
  auto row = db.GetOnePrepared(
      "SELECT file_id FROM vt_item_download_rows WHERE item_id = ? AND file_id > 0 "
      "ORDER BY sort_order ASC, id ASC LIMIT 1",
      {itemID});
  return row ? toInt64(*row) : 0;
}

}  // namespace

Result<std::string> adminItemOfflineOne(Database& db, const SessionUser& admin, int64_t itemID,
                                        const http::Request& req) {
  if (itemID <= 0) return refuse("bad_id");
  const int64_t at = now();
  auto changed = db.UpdatePrepared("UPDATE vt_items SET status = ?, updated_at = ? WHERE id = ? AND status = ?",
                                   {kOffline, at, itemID, kPublished});
  if (!changed) return std::unexpected(changed.error());
  if (*changed == 0) return refuse("not_offline");
  noteCatalogueWrite();
  logItemAction(db, admin, "item.offline", strf("item_id=%lld", ll(itemID)), req);
  // The item is already offline; stale embeddings only widen related-item lists until the next refresh.
  (void)db.UpdatePrepared("UPDATE vt_item_embeddings SET active = 0, updated_at = ? WHERE item_id = ?", {at, itemID});
  return msg("saved");
}

Result<std::string> adminItemToggleRecOne(Database& db, const SessionUser& admin, int64_t itemID,
                                          const http::Request& req) {
  if (itemID <= 0) return refuse("bad_id");
  auto item = db.GetRowPrepared("SELECT is_recommend, status FROM vt_items WHERE id = ?", {itemID});
  if (!item || !*item || toInt64((**item).at("status")) != kPublished) return refuse("rec_published_only");
  const int64_t rec = toInt64((**item).at("is_recommend")) == 1 ? 0 : 1;
  auto changed = db.UpdatePrepared("UPDATE vt_items SET is_recommend = ?, updated_at = ? WHERE id = ? AND status = ?",
                                   {rec, now(), itemID, kPublished});
  if (!changed) return std::unexpected(changed.error());
  if (*changed == 0) return refuse("rec_published_only");
  noteCatalogueWrite();
  logItemAction(db, admin, "item.toggle_recommend", strf("item_id=%lld rec=%lld", ll(itemID), ll(rec)), req);
  return msg("saved");
}

Result<std::string> adminItemDeleteOne(Database& db, const SessionUser& admin, int64_t itemID,
                                       const http::Request& req, const ItemAdminServices& services) {
  if (itemID <= 0) return refuse("bad_id");
  auto status = db.GetOnePrepared("SELECT status FROM vt_items WHERE id = ?", {itemID});
  if (!status || status->isNull()) return refuse("not_found");
  const int64_t was = toInt64(*status);
  if (was != kPublished && was != kOffline) return refuse("delete_pub_or_off");
  auto deleted = deleteItemWithFiles(db, itemID, services.purgeObjects);
  if (!deleted) return std::unexpected(deleted.error().error);
  const ItemFilePurgeTargets& targets = deleted->targets;
  logItemAction(db, admin, "item.delete",
                strf("item_id=%lld status=%lld files=%zu r2=%zu", ll(itemID), ll(was), targets.fileIDs.size(),
                     targets.objectKeys.size()),
                req);
  if (!deleted->purged) return msg("deleted_objects_left") + ": " + deleted->purged.error().message;
  return msg("deleted");
}

Result<std::string> adminItemReindexOne(Database& db, const SessionUser& admin, int64_t itemID,
                                        const http::Request& req, const ItemAdminServices& services) {
  if (itemID <= 0) return refuse("bad_id");
  const int64_t fileID = archiveToIndex(db, itemID);
  if (fileID <= 0) return refuse("no_zip");
  // Only archives have an index; a reset of any other kind would be meaningless.
  (void)db.UpdatePrepared(
      "UPDATE vt_item_files SET index_status = 'pending', index_error = NULL, index_source_etag = NULL, "
      "indexed_at = 0 WHERE id = ? AND kind = 'archive'",
      {fileID});
  SyncArchiveEntryItemID(db, fileID, itemID);
  if (services.enqueueArchiveIndex) services.enqueueArchiveIndex(fileID);
  logItemAction(db, admin, "item.preview_reindex", strf("item_id=%lld archive_file_id=%lld", ll(itemID), ll(fileID)),
                req);
  return msg("reindex_ok");
}

}  // namespace vt
