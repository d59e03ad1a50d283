#pragma once
// What the public item page and its download redirect show of the download rows: the row
// views, the row a plain download uses, the download paths and sizes as text.
#include <cstdint>
#include <string>

#include "db/sql_runner.h"
#include "platform/base/value.h"
#include "services/downloads/download_rows.h"

namespace vt::downloads {

// The row a download without a row number uses: the first ready file the item offers, else the
// first mirror; -1 when neither exists.
Result<int> downloadRowAutoPick(SqlRunner& db, int64_t itemID, const DownloadRows& rows);

struct PublicDownloadRowViews {
  List views;              // RowNum, RowIndex, MirrorURL, HasMirror, HasFile, FileReady, ...
  int64_t readyBytes = 0;  // sizes of the ready files
  bool anyReady = false;
};
// Files bound to another item are never offered, unless the item is a version that replaces it
// (ItemLineage).
Result<PublicDownloadRowViews> buildPublicDownloadRowViews(SqlRunner& db, int64_t itemID, const Row& item);

// "/item/<ref>/download" ("/item/<id>/download" without a reference), and with "?row=<index>".
std::string downloadPathForItem(int64_t itemID);
std::string downloadPathForItemRow(int64_t itemID, int64_t index);
// "-", "1023 B", "1.5 KiB" ... "TiB".
std::string formatByteSize(int64_t n);

}  // namespace vt::downloads
