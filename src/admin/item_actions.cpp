/*
 * Carries out four operations on a single item: taking it offline, flipping its recommendation,
 * deleting it and queueing its archive for indexing. They share one course: turn down an id below
 * 1, let the item's state or the number of changed rows decide, write, then log. The log entry
 * comes after the main change has succeeded, so refused attempts leave none. Deletion and indexing
 * reach other areas through the functions in ItemAdminServices.
 */
#include "admin/item_actions.h"

#include <ctime>

#include "admin/screen_texts.h"
#include "core/i18n/translate.h"
#include "platform/base/format.h"
#include "platform/base/log.h"
#include "platform/base/unix_time.h"
#include "services/admin/admin_action_log.h"
#include "services/archive_index/archive_index_state.h"
#include "services/outside_calls/outside_calls.h"
#include "services/site_work/site_work.h"
#include "stores/items/download_rows.h"
#include "stores/items/item_moderation.h"
#include "stores/items/item_reads.h"
#include "stores/items/item_record.h"

namespace vt::admin {

using namespace vt::db;
using namespace vt::services;
using namespace vt::core;

namespace {

// Bounds the whole purge of one deletion, all batches together.
constexpr std::chrono::seconds kItemPurgeTimeout{120};

// Takes the key of a screen text, not the text itself, so the Conflict already carries wording fit
// to show.
std::unexpected<Error> refuse(std::string_view key) { return failConflict(itemsText(key)); }
// The %lld format needs long long, while int64_t is plain long on some platforms.
long long ll(int64_t v) { return static_cast<long long>(v); }

void logItemAction(const http::Request& req, const MemberContext& ctx, std::string_view action,
                   const std::string& content) {
  writeAdminLog(ctx, req, action, "items", content);
}

// The item's archive: its own, else the file of its first download row that has one; 0 for none.
Result<int64_t> archiveToIndex(Database& db, int64_t itemID) {
  // An item that is not found is no error here: the search goes on to the download rows, just as
  // for an item without an archive of its own.
  auto item = stores::itemByID(db, itemID);
  if (!item) return std::unexpected(item.error());
  if (*item && (*item)->archiveFileID > 0) return (*item)->archiveFileID;
  return stores::firstDownloadRowFileID(db, itemID);
}

}  // namespace

Result<std::string> adminItemOfflineOne(const http::Request& req, const MemberContext& ctx, int64_t itemID) {
  if (itemID <= 0) return refuse("bad_id");
  Database& db = ctx.db();
  const int64_t at = unixNow();
  // The item is not read beforehand. The count of changed rows decides, and 0 is answered as a
  // refusal.
  auto changed = stores::takePublishedItemOffline(db, itemID, at);
  if (!changed) return std::unexpected(changed.error());
  if (*changed == 0) return refuse("not_offline");
  // Logged before the embeddings are touched, so the entry exists even if that second step fails.
  logItemAction(req, ctx, "item.offline", strf("item_id=%lld", ll(itemID)));
  // The item is already offline; stale embeddings only widen related-item lists until the next refresh.
  if (auto deactivated = stores::deactivateItemEmbeddings(db, itemID, at); !deactivated) {
    logf("[admin items] embeddings of item %lld: %s", ll(itemID), deactivated.error().message.c_str());
  }
  return itemsText("saved");
}

Result<std::string> adminItemToggleRecOne(const http::Request& req, const MemberContext& ctx, int64_t itemID) {
  if (itemID <= 0) return refuse("bad_id");
  Database& db = ctx.db();
  auto item = stores::itemByID(db, itemID);
  if (!item) return std::unexpected(item.error());
  // The null test has to come first, since the status is read through the same optional. A missing
  // item gets the same refusal as an unpublished one.
  if (!*item || (*item)->status != stores::ItemStatus::Published) return refuse("rec_published_only");
  // A stored 1 becomes 0; any other value becomes 1.
  const int64_t rec = (*item)->isRecommend == 1 ? 0 : 1;
  auto changed = stores::setPublishedItemRecommended(db, itemID, rec == 1, unixNow());
  if (!changed) return std::unexpected(changed.error());
  // The read above found the item published, so no changed row here means it changed between the
  // read and the write.
  if (*changed == 0) return refuse("rec_published_only");
  logItemAction(req, ctx, "item.toggle_recommend", strf("item_id=%lld rec=%lld", ll(itemID), ll(rec)));
  return itemsText("saved");
}

Result<std::string> adminItemDeleteOne(const http::Request& req, const MemberContext& ctx, int64_t itemID,
                                       const ItemAdminServices& services) {
  if (itemID <= 0) return refuse("bad_id");
  Database& db = ctx.db();
  auto item = stores::itemByID(db, itemID);
  if (!item) return std::unexpected(item.error());
  if (!*item) return refuse("not_found");
  // Copied now because the log entry written after the deletion names the status the item had.
  const stores::ItemStatus status = (*item)->status;
  if (status != stores::ItemStatus::Published && status != stores::ItemStatus::Offline) {
    return refuse("delete_pub_or_off");
  }
  const Config* config = &ctx.config();
  // The callback's result comes back as deleted->purged and is looked at separately from the
  // deletion's own failure. With no keys it succeeds without taking up a store call. When there
  // are keys, services.purgeObjects must be set, since it is called unchecked.
  auto deleted = deleteItemWithFiles(db, config, itemID, [&](const std::vector<std::string>& keys) -> Status {
    if (keys.empty()) return {};
    // Without a free call to the store the keys are kept as leftovers for the sweep.
    auto call =
        ctx.work().places().requestCall(OutsideService::ObjectStore, outsideCaller(req, ctx), kItemPurgeTimeout);
    if (!call) return failUnavailable("object store busy");
    return services.purgeObjects(*call, db, config, keys);
  });
  if (!deleted) return std::unexpected(deleted.error().error);
  const ItemFilePurgeTargets& targets = deleted->targets;
  logItemAction(req, ctx, "item.delete",
                strf("item_id=%lld status=%lld files=%zu r2=%zu", ll(itemID), ll(stores::code(status)),
                     targets.fileIDs.size(), targets.objectKeys.size()));
  // Still a success for the caller, as the item is gone. The message names the leftover objects
  // and ends with the cause, such as ": object store busy".
  if (!deleted->purged) return itemsText("deleted_objects_left") + ": " + deleted->purged.error().message;
  return itemsText("deleted");
}

Result<std::string> adminItemReindexOne(const http::Request& req, const MemberContext& ctx, int64_t itemID,
                                        const ItemAdminServices& services) {
  if (itemID <= 0) return refuse("bad_id");
  Database& db = ctx.db();
  auto archive = archiveToIndex(db, itemID);
  if (!archive) return std::unexpected(archive.error());
  const int64_t fileID = *archive;
  // Covers the 0 that archiveToIndex gives when neither the item nor its download rows name a
  // file.
  if (fileID <= 0) return refuse("no_zip");
  // Only archives have an index; a reset of any other kind would be meaningless.
  if (auto reset = resetArchiveIndexPending(db, fileID); !reset) return std::unexpected(reset.error());
  // Runs after the reset has succeeded and before the file is queued; a failed reset ends the
  // operation with neither done.
  SyncArchiveEntryItemID(db, fileID, itemID);
  // Calling an empty std::function throws, hence the test. Without a queue the index is still
  // reset and the action is logged.
  if (services.enqueueArchiveIndex) services.enqueueArchiveIndex(fileID);
  logItemAction(req, ctx, "item.preview_reindex", strf("item_id=%lld archive_file_id=%lld", ll(itemID), ll(fileID)));
  return itemsText("reindex_ok");
}

}  // namespace vt::admin
