#pragma once
// The download rows as the back office's audit page shows them, with links to the
// administrator's own download of each ready archive.
#include <cstdint>

#include "db/sql_runner.h"
#include "platform/base/value.h"
#include "stores/items/item_record.h"

namespace vt::catalogue {

// Whether the archive may be downloaded as part of the item. A file bound to the item or to an
// item it replaces (a new version's shared archive) is; one bound to any other item never is,
// whatever the item's columns or rows name; an unbound file is when the item's archive_file_id
// or one of its download rows names it.
bool auditItemOwnsArchiveFile(db::SqlRunner& db, int64_t itemID, int64_t fileID, const stores::ItemRecord& item);

// RowNum, ButtonLabel, MirrorURL, FileID, FileName, FileSizeHuman, FileStatus, DownloadHref and
// FileReady of each row of the edit list.
List buildAdminAuditDownloadViews(db::SqlRunner& db, int64_t itemID, const stores::ItemRecord& item);

}  // namespace vt::catalogue
