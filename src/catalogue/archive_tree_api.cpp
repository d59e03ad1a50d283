#include "catalogue/archive_tree_api.h"

#include <optional>

#include "catalogue/item_path_ids.h"
#include "catalogue/item_published.h"
#include "core/i18n/translate.h"
#include "core/session/request_context.h"
#include "core/session/session_user.h"
#include "core/settings/site_settings.h"
#include "core/web/json_reply.h"
#include "db/database.h"
#include "platform/base/log.h"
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

Result<ArchiveEntries> loadArchiveEntries(SqlRunner& db, int64_t fileID) {
  auto rows = stores::archiveEntries(db, fileID);
  if (!rows) return std::unexpected(rows.error());
  ArchiveEntries out;
  out.entries.reserve(rows->size());
  for (stores::ArchiveEntry& row : *rows) {
    out.entries.push_back(ArchiveZipEntry{std::move(row.relPath), row.isDir, row.sizeBytes, row.compressedSize});
  }
  int32_t limit = siteConfigInt(&db, "preview_max_files", kDefaultPreviewMaxFiles);
  if (limit <= 0) limit = kDefaultPreviewMaxFiles;  // the listing's own default
  out.truncated = !out.entries.empty() && out.entries.size() >= static_cast<size_t>(limit);
  return out;
}

}  // namespace

void serveArchiveTreeAPI(http::Response& res, const http::Request& req, int64_t itemID) {
  if (itemID < 1) return jsonMsg(res, 400, false, T("error_invalid_request"));
  const RequestContext* context = requireRequestContext(req, res);
  if (!context) return;
  Database* db = context->db().get();
  if (!db) return jsonMsg(res, 500, false, "db");
  const std::optional<SessionUser>& viewer = context->user();
  auto found = viewableItem(*db, viewer, itemID);
  if (!found) {
    logf("[archive tree] item %lld: %s", static_cast<long long>(itemID), found.error().message.c_str());
    return jsonMsg(res, 500, false, "db");
  }
  if (!*found) return jsonMsg(res, 404, false, T("item_not_found"));
  const ViewableItem* item = &**found;

  auto primary = resolvePrimaryArchiveFileID(*db, itemID, item->item);
  if (!primary) {
    logf("[archive tree] item %lld: %s", static_cast<long long>(itemID), primary.error().message.c_str());
    return jsonMsg(res, 500, false, "db");
  }
  const int64_t fileID = *primary;
  if (fileID == 0) return jsonPayload(res, true, Map{{"status", ""}, {"entries", List{}}, {"tree", List{}}});

  auto meta = archiveIndexMeta(*db, fileID);
  if (!meta) {
    logf("[archive tree] file %lld: %s", static_cast<long long>(fileID), meta.error().message.c_str());
    return jsonMsg(res, 500, false, "db");
  }
  const ArchiveIndexState& state = *meta;
  Map data{{"file_id", fileID}, {"status", state.status.empty() ? std::string(stores::kIndexPending) : state.status}};
  // The stored text may carry the store's address or the transport's words: it stays in the log
  // the indexer wrote, and the reply says only that the list could not be read.
  if (!state.error.empty()) data["error"] = T("item_archive_failed");
  if (state.status == stores::kIndexReady) {
    auto entries = loadArchiveEntries(*db, fileID);
    if (!entries) return jsonMsg(res, 500, false, T("error_invalid_request"));
    data["total"] = static_cast<int64_t>(entries->entries.size());
    data["truncated"] = entries->truncated;
    data["tree"] = archiveTreeValue(BuildArchiveTree(entries->entries));
    if (item->adminPreview) data["admin_preview"] = true;
  } else {
    const bool ownerOrAdmin = viewer && (viewer->isAdmin() || viewer->ID == item->item.userID);
    kickArchiveIndexIfNeeded(*db, fileID, ownerOrAdmin);
  }
  jsonPayload(res, true, std::move(data));
}

void HandleAPIItemArchiveTree(http::Request& req, http::Response& res) {
  if (req.method != "GET") return res.error(405, "method");
  serveArchiveTreeAPI(res, req, itemIDFromNumericPath(req));
}

void HandleAPISoftArchiveTree(http::Request& req, http::Response& res) {
  if (req.method != "GET") return res.error(405, "method");
  const int64_t itemID = itemIDFromRefPath(req);
  if (itemID < 1) return jsonMsg(res, 404, false, T("item_not_found"));
  serveArchiveTreeAPI(res, req, itemID);
}

}  // namespace vt::catalogue
