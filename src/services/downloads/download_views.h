#pragma once
// What the public item page and its download redirect show of the download rows: the row
// views, the row a plain download uses, the download paths and sizes as text.
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>

#include "db/sql_runner.h"
#include "platform/base/value.h"
#include "services/downloads/download_rows.h"
#include "stores/items/item_file_reads.h"

namespace vt::services::downloads {

// The row a download without a row number uses: the first ready file the item offers, else the
// first mirror; -1 when neither exists.
Result<int> downloadRowAutoPick(db::SqlRunner& db, int64_t itemID, const DownloadRows& rows);

// The item's download rows and the files they and its legacy archive column name, as far as the
// item may offer them (see ItemLineage), read once for everything the item page shows of them.
struct ItemDownloadFiles {
  DownloadRows rows;
  std::unordered_map<int64_t, stores::ItemFile> offered;  // by file id
  // The offered file, or none.
  const stores::ItemFile* file(int64_t fileID) const;
};
Result<ItemDownloadFiles> loadItemDownloadFiles(db::SqlRunner& db, int64_t itemID, const stores::ItemRecord& item);

struct PublicDownloadRowViews {
  List views;              // RowNum, RowIndex, MirrorURL, HasMirror, HasFile, FileReady, ...
  int64_t readyBytes = 0;  // sizes of the ready files
  bool anyReady = false;
};
// Files bound to another item are never offered, unless the item is a version that replaces it
// (ItemLineage). Links carry the reference under `refSecret`.
Result<PublicDownloadRowViews> buildPublicDownloadRowViews(db::SqlRunner& db, int64_t itemID,
                                                           const stores::ItemRecord& item, std::string_view refSecret);
PublicDownloadRowViews publicDownloadRowViews(const ItemDownloadFiles& loaded, int64_t itemID,
                                              std::string_view refSecret);

// "/item/<ref>/download" ("/item/<id>/download" without a reference), and with "?row=<index>".
std::string downloadPathForItem(int64_t itemID, std::string_view refSecret);
std::string downloadPathForItemRow(int64_t itemID, int64_t index, std::string_view refSecret);
// "-", "1023 B", "1.5 KiB" ... "TiB".
std::string formatByteSize(int64_t n);

}  // namespace vt::services::downloads
