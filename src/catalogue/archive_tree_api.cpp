/*
 * Answers the two archive tree routes with JSON. Both handlers turn their path into an item id and
 * pass it to serveArchiveTreeAPI, which checks that the viewer may see the item, finds its primary
 * archive and reads the index state. A ready index is loaded and built into a tree; for another
 * state the reply carries the status, and the indexer is asked to look at the file.
 */
#include "catalogue/archive_tree_api.h"

#include <optional>

#include "catalogue/item_path_ids.h"
#include "catalogue/item_published.h"
#include "core/i18n/translate.h"
#include "core/session/session_user.h"
#include "core/settings/site_settings.h"
#include "core/view/error_reply.h"
#include "core/web/json_reply.h"
#include "db/database.h"
#include "services/archive/archive_tree.h"
#include "services/archive_index/archive_index_state.h"
#include "services/archive_index/archive_index_worker.h"
#include "stores/items/archive_index_rows.h"
#include "stores/items/item_record.h"

namespace vt::catalogue {

using namespace vt::db;
using namespace vt::services;
using namespace vt::core;
using namespace vt::zip;

namespace {

struct ArchiveEntries {
  std::vector<ArchiveZipEntry> entries;
  bool truncated = false;
};

// Copies the stored index rows into the form BuildArchiveTree takes. The paths are moved out of
// `rows`, which must not be read after the loop.
Result<ArchiveEntries> loadArchiveEntries(SqlRunner& db, int64_t fileID) {
  auto rows = stores::archiveEntries(db, fileID);
  if (!rows) return std::unexpected(rows.error());
  ArchiveEntries out;
  out.entries.reserve(rows->size());
  for (stores::ArchiveEntry& row : *rows) {
    out.entries.push_back(ArchiveZipEntry{std::move(row.relPath), row.isDir, row.sizeBytes, row.compressedSize});
  }
  int32_t limit = siteConfigInt(db, "preview_max_files", kDefaultPreviewMaxFiles);
  if (limit <= 0) limit = kDefaultPreviewMaxFiles;  // the listing's own default
  // A list that reaches the limit counts as cut: with a limit of 200, 199 entries give false and
  // 200 give true. An empty list is not marked.
  out.truncated = !out.entries.empty() && out.entries.size() >= static_cast<size_t>(limit);
  return out;
}

}  // namespace

void serveArchiveTreeAPI(const http::Request& req, http::Response& res, const RouteContext& ctx, int64_t itemID) {
  if (itemID < 1) return jsonMsg(res, 400, false, T("error_invalid_request"));
  Database& db = ctx.db();
  const std::optional<SessionUser>& viewer = ctx.viewer();
  auto found = viewableItem(db, viewer, itemID);
  if (!found) return respondError(req, res, found.error());
  // An item the viewer may not see gets the same 404 as one that does not exist, so the reply does
  // not tell them apart.
  if (!*found) return jsonMsg(res, 404, false, T("item_not_found"));
  // Points into `found`, which therefore has to stay alive until the reply is built.
  const ViewableItem* item = &**found;

  auto primary = resolvePrimaryArchiveFileID(db, itemID, item->item);
  if (!primary) return respondError(req, res, primary.error());
  const int64_t fileID = *primary;
  // An item without a ready archive is a normal case: the reply is a success with an empty status,
  // and file_id is left out.
  if (fileID == 0) return jsonPayload(res, true, Map{{"status", ""}, {"entries", List{}}, {"tree", List{}}});

  auto meta = archiveIndexMeta(db, fileID);
  if (!meta) return respondError(req, res, meta.error());
  const ArchiveIndexState& state = *meta;
  // A file with no index state yet is shown as pending, since the branch for unready files below
  // asks for its indexing in this same request.
  Map data{{"file_id", fileID}, {"status", state.status.empty() ? std::string(stores::kIndexPending) : state.status}};
  // The stored text may carry the store's address or the transport's words: it stays in the log
  // the indexer wrote, and the reply says only that the list could not be read.
  if (!state.error.empty()) data["error"] = T("item_archive_failed");
  if (state.status == stores::kIndexReady) {
    auto entries = loadArchiveEntries(db, fileID);
    if (!entries) return respondError(req, res, entries.error());
    data["total"] = static_cast<int64_t>(entries->entries.size());
    data["truncated"] = entries->truncated;
    data["tree"] = archiveTreeValue(BuildArchiveTree(entries->entries));
    if (item->adminPreview) data["admin_preview"] = true;
  } else {
    // A failed index is tried again at once for its owner or an administrator, on confirmed access.
    const bool ownerOrAdmin =
        viewer && (viewer->isAdmin() || viewer->ID == item->item.userID) && ctx.confirmAccess().has_value();
    kickArchiveIndexIfNeeded(db, fileID, ownerOrAdmin);
  }
  jsonPayload(res, true, std::move(data));
}

void HandleAPIItemArchiveTree(http::Request& req, http::Response& res, const RouteContext& ctx) {
  // An id below 1 from this path is answered with 400 by serveArchiveTreeAPI.
  serveArchiveTreeAPI(req, res, ctx, itemIDFromNumericPath(req));
}

void HandleAPISoftArchiveTree(http::Request& req, http::Response& res, const RouteContext& ctx) {
  const int64_t itemID = itemIDFromRefPath(req, ctx);
  // Checked here because a ref that leads to no item should read as not found; passed on, it would
  // get the 400 meant for a malformed id.
  if (itemID < 1) return jsonMsg(res, 404, false, T("item_not_found"));
  serveArchiveTreeAPI(req, res, ctx, itemID);
}

}  // namespace vt::catalogue
