/*
 * Builds the audit page's view of an item's download rows and decides which archives belong to the
 * item. File details and a download link are filled in only after the ownership check passes, and
 * that check can also be called on its own. Read errors that go through orLogged become a log line
 * and a fallback value, so callers get plain answers.
 */
#include "catalogue/download_audit.h"

#include "platform/base/format.h"
#include "platform/base/log.h"
#include "platform/base/utf8.h"
#include "services/downloads/download_views.h"
#include "stores/items/download_rows.h"
#include "stores/items/item_file_reads.h"
#include "stores/items/item_lineage.h"
#include "stores/items/item_record.h"

namespace vt::catalogue {

using namespace vt::db;
using namespace vt::services;

namespace {

// The back office's screens take these as plain answers: a failed read is logged and answers "no".
template <class T>
T orLogged(Result<T> result, int64_t itemID, T fallback) {
  if (result) return std::move(*result);
  logf("[admin audit] downloads of item %lld: %s", static_cast<long long>(itemID), result.error().message.c_str());
  return fallback;
}

Result<bool> ownsArchiveFile(SqlRunner& db, int64_t itemID, int64_t fileID, const stores::ItemRecord& item) {
  auto file = stores::itemFileByID(db, fileID);
  if (!file) return std::unexpected(file.error());
  if (!*file) return false;
  const int64_t owner = (*file)->itemID;
  // A bound file is settled by its owner alone; the item's column and download rows below count
  // only for an unbound file.
  if (owner > 0) return stores::ItemLineage(db, itemID).holds(owner);
  if (item.archiveFileID == fileID) return true;
  return stores::downloadRowsNameFile(db, itemID, fileID);
}

}  // namespace

bool auditItemOwnsArchiveFile(SqlRunner& db, int64_t itemID, int64_t fileID, const stores::ItemRecord& item) {
  if (fileID < 1 || itemID < 1) return false;
  return orLogged(ownsArchiveFile(db, itemID, fileID, item), itemID, false);
}

List buildAdminAuditDownloadViews(SqlRunner& db, int64_t itemID, const stores::ItemRecord& item) {
  List out;
  downloads::DownloadRows rows = orLogged(downloads::itemDownloadRowsForEdit(db, itemID, item), itemID, {});
  // Each row yields one view, numbered from 1. When the file is missing, unreadable or not the
  // item's, the view keeps the blank values set here, so the row still shows its label and mirror.
  for (size_t i = 0; i < rows.size(); ++i) {
    const downloads::DownloadRow& row = rows[i];
    Map view{{"RowNum", static_cast<int64_t>(i + 1)},
             {"ButtonLabel", row.buttonLabel},
             {"MirrorURL", row.mirrorURL},
             {"FileID", row.fileID},
             {"FileName", ""},
             {"FileSizeHuman", ""},
             {"FileStatus", ""},
             {"DownloadHref", ""},
             {"FileReady", false}};
    if (row.fileID > 0) {
      auto file = stores::itemFileOfKind(db, row.fileID, stores::kFileKindArchive);
      if (file && *file && auditItemOwnsArchiveFile(db, itemID, row.fileID, item)) {
        std::string name(utf8::trimmedCopy((*file)->originalFilename));
        std::string status(utf8::trimmedCopy((*file)->status));
        view["FileName"] = name.empty() ? "archive.zip" : name;
        view["FileSizeHuman"] = downloads::formatByteSize((*file)->sizeBytes);
        view["FileStatus"] = status;
        // The link needs a ready status as well as ownership. Item 7 with file 12 gives
        // /admin/audit/7/download?file_id=12.
        if (downloads::fileReadyAsStored(status)) {
          view["FileReady"] = true;
          view["DownloadHref"] = strf("/admin/audit/%lld/download?file_id=%lld", static_cast<long long>(itemID),
                                      static_cast<long long>(row.fileID));
        }
      }
    }
    out.push_back(std::move(view));
  }
  return out;
}

}  // namespace vt::catalogue
