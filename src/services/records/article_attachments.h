#pragma once
// The downloads an article offers: its bound file-host attachments marked for download.
#include <cstdint>

#include "db/sql_runner.h"
#include "platform/base/error.h"
#include "platform/base/value.h"

namespace vt::services {

inline constexpr int kArticleAttachmentNameRunes = 200;

// One record per offered download, by id (ID, Filename, DownloadURL, ThumbURL, SizeBytes,
// SizeHuman, IsImage). An image's ThumbURL is the file host's 200-pixel thumbnail of it, empty
// while the file-host settings are off.
Result<List> articleLoadDownloadAttachments(db::SqlRunner& db, int64_t articleID);

}  // namespace vt::services
