#include "catalogue/download_audit.h"

#include "catalogue/row_column.h"
#include "services/listing/sql_helpers.h"
#include "db/convert.h"
#include "platform/base/format.h"
#include "platform/base/utf8.h"
#include "services/downloads/download_views.h"
#include "stores/items/item_file_reads.h"
#include "stores/items/item_lineage.h"
#include "stores/items/item_record.h"

namespace vt {

bool auditItemOwnsArchiveFile(SqlRunner* db, int64_t itemID, int64_t fileID, const Row* item) {
  if (!db || fileID < 1 || itemID < 1) return false;
  auto file = stores::itemFileByID(*db, fileID);
  if (!file || !*file) return false;
  const int64_t owner = (*file)->itemID;
  if (owner > 0) return stores::ItemLineage(*db, itemID).holds(owner).value_or(false);
  if (item && toInt64(column(*item, "archive_file_id")) == fileID) return true;
  return toInt64(lookupOne(db, "SELECT COUNT(*) FROM vt_item_download_rows WHERE item_id = ? AND file_id = ?",
                           {itemID, fileID})) >= 1;
}

List buildAdminAuditDownloadViews(SqlRunner* db, int64_t itemID, const Row* item) {
  List out;
  static const Row kNoItem;
  downloads::DownloadRows rows = db ? downloads::itemDownloadRowsForEdit(*db, itemID, item ? *item : kNoItem)
                                    : downloads::DownloadRows{};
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
    if (row.fileID > 0 && db) {
      auto file = stores::itemFileOfKind(*db, row.fileID, stores::kFileKindArchive);
      if (file && *file && auditItemOwnsArchiveFile(db, itemID, row.fileID, item)) {
        std::string name(utf8::trimmedCopy((*file)->originalFilename));
        std::string status(utf8::trimmedCopy((*file)->status));
        view["FileName"] = name.empty() ? "archive.zip" : name;
        view["FileSizeHuman"] = downloads::formatByteSize((*file)->sizeBytes);
        view["FileStatus"] = status;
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

}  // namespace vt
